#pragma once

#include "module/deviceMonitor/monitoring/AnalyzeClock.h"
#include "module/deviceMonitor/monitoring/MonitorTopics.h"
#include "module/mlog/IMLogManager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DataAnlyzeBase;
class MonitorManager;

enum DataSrcBaseType : int32_t {
    DataSrcBaseType_Device = 99,  // DataSrcDevice
};

enum DataFilterBaseType : int32_t {
    DataFilterBaseType_Common = 199,     // DataFilterCommon
    DataFilterBaseType_DiskUsage = 200,  // DataFilterDiskUsage
};

enum DataSinkBaseType : int32_t {
    DataSinkBaseType_MLOG = 299,  // DataSinkToMLOG
};

// Which source, filter and sink make up a pipeline.
struct __tagPipelineCompose {
    DataSrcBaseType source = DataSrcBaseType_Device;
    DataFilterBaseType filter = DataFilterBaseType_Common;
    DataSinkBaseType sink = DataSinkBaseType_MLOG;
};

namespace MonitorMessage {
// The device pipelines: the first value of their PipelineType, the second per watched value.
constexpr int32_t kPipelineDevice = 0x150010;
constexpr int32_t kPipelineDeviceTemp = 0x160001;
constexpr int32_t kPipelineDeviceCpu = 0x160002;
constexpr int32_t kPipelineDeviceMemory = 0x160003;
constexpr int32_t kPipelineDeviceDisk = 0x160004;

// The event kind and subType that a pipeline's source writes into every sample; filled once.
const std::map<PipelineType, std::pair<MLogEvent, std::string>>& getPipelineEventTypeMap();
}  // namespace MonitorMessage

// A chain of a source, a filter and a sink. Starting it makes the source read one sample and push it
// through the filter to the sink before start returns.
class DataAnlyzePipeline {
public:
    // The filters read `clock` for their alarm intervals.
    explicit DataAnlyzePipeline(MonitorMessage::PipelineType type, AnalyzeClock& clock = AnalyzeClock::steady());
    ~DataAnlyzePipeline();
    DataAnlyzePipeline(const DataAnlyzePipeline&) = delete;
    DataAnlyzePipeline& operator=(const DataAnlyzePipeline&) = delete;

    DataAnlyzePipeline& add_data_source(DataSrcBaseType type, MonitorManager* owner);
    DataAnlyzePipeline& add_data_filter(DataFilterBaseType type, MonitorManager* owner);
    DataAnlyzePipeline& add_data_sink(DataSinkBaseType type, MonitorManager* owner);

    void start(int period);
    void stop();
    // Hands the condition to the filter of a complete chain; otherwise ignores it.
    void setFilterCondition(const std::string& condition);

    MonitorMessage::PipelineType type() const { return m_type; }
    const std::vector<std::unique_ptr<DataAnlyzeBase>>& elements() const { return m_elements; }

private:
    void appendChained(std::unique_ptr<DataAnlyzeBase> element);

    MonitorMessage::PipelineType m_type;
    AnalyzeClock& m_clock;
    std::vector<std::unique_ptr<DataAnlyzeBase>> m_elements;
};
