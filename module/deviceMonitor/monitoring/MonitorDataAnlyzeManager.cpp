/*
 * Keeps at most one pipeline per setting type and runs them in passes on a check thread. Settings
 * arrive as messages that create, adjust or remove a pipeline, whose source, filter and sink are
 * chosen from a fixed table. One mutex guards the pipelines, so a setting waits for a running pass
 * to end. Settings are taken from construction on, but passes run only while monitorSwitch has the
 * thread on.
 */
#include "module/deviceMonitor/monitoring/MonitorDataAnlyzeManager.h"

#include "module/deviceMonitor/monitoring/DataFilterBase.h"
#include "runtime/message/SelfMessager.h"

#include <spdlog/spdlog.h>

#include <exception>

namespace {
const std::string& pipelineTopic()
{
    return MonitorMessage::getMonitorMap().at(MonitorMessage::MonitorOP_Pipeline);
}
}  // namespace

MonitorDataAnlyzeManager::MonitorDataAnlyzeManager(MonitorManager* owner, AnalyzeClock& clock)
    : MonitorSubModelManagerBase(owner), m_clock(clock)
{
    init();
}

MonitorDataAnlyzeManager::~MonitorDataAnlyzeManager()
{
    // No setting may arrive, and no pass may run, while the pipelines go.
    unSubcribeMsg();
    // This takes m_mutex itself and joins a thread that needs it, so it has to come before the
    // lock below.
    stopCheckThread();
    std::lock_guard lock(m_mutex);
    for (auto& [type, pipeline] : m_pipelines) {
        pipeline->stop();
    }
    m_pipelines.clear();
}

void MonitorDataAnlyzeManager::init()
{
    subcribeMsg();
    using namespace MonitorMessage;
    // pipelineInfo ignores a type without an entry here, so a new kind of pipeline needs its own
    // line. Only the disk entry departs from the common filter.
    m_composition = {
        {{kPipelineDevice, kPipelineDeviceTemp},
         {DataSrcBaseType_Device, DataFilterBaseType_Common, DataSinkBaseType_MLOG}},
        {{kPipelineDevice, kPipelineDeviceCpu},
         {DataSrcBaseType_Device, DataFilterBaseType_Common, DataSinkBaseType_MLOG}},
        {{kPipelineDevice, kPipelineDeviceMemory},
         {DataSrcBaseType_Device, DataFilterBaseType_Common, DataSinkBaseType_MLOG}},
        {{kPipelineDevice, kPipelineDeviceDisk},
         {DataSrcBaseType_Device, DataFilterBaseType_DiskUsage, DataSinkBaseType_MLOG}},
    };
}

void MonitorDataAnlyzeManager::subcribeMsg()
{
    SelfMessager::subcribeObj<MonitorMessage::tagMonitorPipelineSettings>(
        pipelineTopic(),
        SMsgObj<MonitorMessage::tagMonitorPipelineSettings>{
            {1, 1}, this, [this](MonitorMessage::tagMonitorPipelineSettings& settings) { pipelineInfo(settings); }});
}

void MonitorDataAnlyzeManager::unSubcribeMsg()
{
    SelfMessager::unSubscribe<MonitorMessage::tagMonitorPipelineSettings>(
        pipelineTopic(), SMsgObj<MonitorMessage::tagMonitorPipelineSettings>{{1, 1}, this, nullptr});
}

void MonitorDataAnlyzeManager::pipelineInfo(MonitorMessage::tagMonitorPipelineSettings settings)
{
    spdlog::info("MonitorDataAnlyzeManager PipelineType {:#x} {:#x} checkFlag:{}", settings.type.first,
                 settings.type.second, settings.checkFlag ? 1 : 0);
    const auto compose = m_composition.find(settings.type);
    if (compose == m_composition.end()) {
        return;
    }
    // A pass holds the mutex throughout: a pipeline is never changed or destroyed under it.
    std::lock_guard lock(m_mutex);
    const auto running = m_pipelines.find(settings.type);
    if (running != m_pipelines.end()) {
        // For a type that already has a pipeline, a set checkFlag replaces the condition and keeps
        // the pipeline; a cleared one stops it before it is destroyed.
        if (settings.checkFlag) {
            running->second->setFilterCondition(settings.condition);
        } else {
            running->second->stop();
            m_pipelines.erase(running);
        }
        return;
    }
    if (!settings.checkFlag) {
        return;
    }
    // A pipeline without a threshold and an interval would run on the filter's defaults and raise an
    // alarm for every value: such a setting creates nothing.
    if (!DataFilterBase::conditionUsable(settings.condition)) {
        spdlog::warn("MonitorDataAnlyzeManager: condition without threshold or warningInterval, no pipeline");
        return;
    }
    // The pipeline enters the map only once it is complete, so an exception in one of these steps
    // leaves no half-built entry behind.
    auto pipeline = std::make_unique<DataAnlyzePipeline>(settings.type, m_clock);
    pipeline->add_data_source(compose->second.source, m_monitorManager)
        .add_data_filter(compose->second.filter, m_monitorManager)
        .add_data_sink(compose->second.sink, m_monitorManager);
    pipeline->setFilterCondition(settings.condition);
    m_pipelines.emplace(settings.type, std::move(pipeline));
}

void MonitorDataAnlyzeManager::monitorSwitch(bool on)
{
    if (!on) {
        stopCheckThread();
        return;
    }
    if (m_checkThread) {
        return;
    }
    // An earlier stop leaves the flag true; if it were not lowered before the thread starts, the
    // loop would end at once.
    m_stop = false;
    m_checkThread = std::make_unique<std::thread>([this] {
        try {
            checkThreadRun();
        } catch (const std::exception& error) {
            spdlog::error("MonitorDataAnlyzeManager check thread ended: {}", error.what());
        }
    });
}

void MonitorDataAnlyzeManager::stopCheckThread()
{
    if (!m_checkThread) {
        return;
    }
    {
        // Taking the mutex waits for a pass in progress and keeps the flag from changing between
        // the waiter's test and its sleep. It is released before the join, because the thread must
        // take it again to wake up.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_condition.notify_all();
    if (m_checkThread->joinable()) {
        m_checkThread->join();
    }
    m_checkThread.reset();
}

void MonitorDataAnlyzeManager::checkThreadRun()
{
    while (!m_stop) {
        std::unique_lock lock(m_mutex);
        // The deadline is counted anew once the previous pass is over, so passes lie one period
        // plus their own running time apart, and the first comes a full period after the start.
        const auto deadline = m_clock.now() + kPassPeriod;
        if (m_clock.waitUntil(m_condition, lock, deadline, [this] { return m_stop.load(); })) {
            return;
        }
        for (auto& [type, pipeline] : m_pipelines) {
            if (m_stop) {
                return;
            }
            pipeline->start(static_cast<int>(kPassPeriod.count()));
        }
    }
}
