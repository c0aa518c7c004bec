/*
 * Assembles an analysis chain and drives it. The add functions append elements in call order and
 * link each filter or sink to the element before it, so the source has to be added first, then the
 * filter, then the sink. The pipeline owns the elements, while the links between them are plain
 * pointers.
 */
#include "module/deviceMonitor/monitoring/DataAnlyzePipeline.h"

#include "module/deviceMonitor/monitoring/DataFilterCommon.h"
#include "module/deviceMonitor/monitoring/DataFilterDiskUsage.h"
#include "module/deviceMonitor/monitoring/DataSinkToMLOG.h"
#include "module/deviceMonitor/monitoring/DataSrcDevice.h"

namespace MonitorMessage {
const std::map<PipelineType, std::pair<MLogEvent, std::string>>& getPipelineEventTypeMap()
{
    static const std::map<PipelineType, std::pair<MLogEvent, std::string>> table = {
        {{kPipelineDevice, kPipelineDeviceTemp}, {MLOG_EVENT_DEVICE, "temp"}},
        {{kPipelineDevice, kPipelineDeviceCpu}, {MLOG_EVENT_DEVICE, "cpuUsage"}},
        {{kPipelineDevice, kPipelineDeviceMemory}, {MLOG_EVENT_DEVICE, "memoryUsage"}},
        {{kPipelineDevice, kPipelineDeviceDisk}, {MLOG_EVENT_DEVICE, "diskUsage"}},
    };
    return table;
}
}  // namespace MonitorMessage

DataAnlyzePipeline::DataAnlyzePipeline(MonitorMessage::PipelineType type, AnalyzeClock& clock)
    : m_type(type), m_clock(clock)
{
}

DataAnlyzePipeline::~DataAnlyzePipeline() = default;

DataAnlyzePipeline& DataAnlyzePipeline::add_data_source(DataSrcBaseType type, MonitorManager* owner)
{
    if (type == DataSrcBaseType_Device) {
        auto source = std::make_unique<DataSrcDevice>(owner);
        const auto& events = MonitorMessage::getPipelineEventTypeMap();
        // A pipeline type that is not in the table leaves the source with event kind 0 and no
        // subType.
        if (const auto event = events.find(m_type); event != events.end()) {
            source->setEventType(event->second.first, event->second.second);
        }
        // Appended without a link from an earlier element, since a source begins the chain.
        m_elements.push_back(std::move(source));
    }
    return *this;
}

DataAnlyzePipeline& DataAnlyzePipeline::add_data_filter(DataFilterBaseType type, MonitorManager* owner)
{
    switch (type) {
        case DataFilterBaseType_Common: appendChained(std::make_unique<DataFilterCommon>(owner, m_clock)); break;
        case DataFilterBaseType_DiskUsage: appendChained(std::make_unique<DataFilterDiskUsage>(owner, m_clock)); break;
    }
    return *this;
}

DataAnlyzePipeline& DataAnlyzePipeline::add_data_sink(DataSinkBaseType type, MonitorManager* owner)
{
    if (type == DataSinkBaseType_MLOG) {
        appendChained(std::make_unique<DataSinkToMLOG>(owner));
    }
    return *this;
}

// Links the new element behind the present tail. The raw pointer is taken before the move empties
// `element`, and it stays valid when the vector grows, because only the owning pointers are moved.
void DataAnlyzePipeline::appendChained(std::unique_ptr<DataAnlyzeBase> element)
{
    if (!m_elements.empty()) {
        m_elements.back()->setNextAnlyzeBase(element.get());
    }
    m_elements.push_back(std::move(element));
}

void DataAnlyzePipeline::start(int period)
{
    // The source comes first and its sample has passed through the whole chain before the loop
    // reaches the filter and the sink, whose start is the inherited empty one.
    for (const auto& element : m_elements) {
        element->start(period);
    }
}

void DataAnlyzePipeline::stop()
{
    for (const auto& element : m_elements) {
        element->stop();
    }
}

void DataAnlyzePipeline::setFilterCondition(const std::string& condition)
{
    // Three elements mean source, filter and sink, with the filter at index 1; the cast below
    // rejects anything else found there.
    if (m_elements.size() != 3 || !m_elements[1]) {
        return;
    }
    if (auto* filter = dynamic_cast<DataFilterBase*>(m_elements[1].get())) {
        filter->setCondition(condition);
    }
}
