#pragma once

#include "module/deviceMonitor/monitoring/AnalyzeClock.h"
#include "module/deviceMonitor/monitoring/DataAnlyzePipeline.h"
#include "module/deviceMonitor/monitoring/MonitorSubModelManagerBase.h"
#include "module/deviceMonitor/monitoring/MonitorTopics.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// Turns the latest monitoring samples into alarm and recovery events: keeps the pipelines that
// "MonitorPipeline" settings switched on and, while monitoring is on, runs each of them once every
// 10 s on its check thread. Pipelines, conditions and alarm states survive switching off and on.
class MonitorDataAnlyzeManager : public MonitorSubModelManagerBase {
public:
    static constexpr std::chrono::milliseconds kPassPeriod{10000};

    // `clock` times the passes and the filters' alarm intervals.
    explicit MonitorDataAnlyzeManager(MonitorManager* owner, AnalyzeClock& clock = AnalyzeClock::steady());
    ~MonitorDataAnlyzeManager() override;
    MonitorDataAnlyzeManager(const MonitorDataAnlyzeManager&) = delete;
    MonitorDataAnlyzeManager& operator=(const MonitorDataAnlyzeManager&) = delete;

    // Starts (on) or stops and joins (off) the check thread.
    void monitorSwitch(bool on) override;
    // Applies one setting: creates, updates the condition of, or removes a pipeline. Waits for a
    // running pass, so no pipeline changes under it.
    void pipelineInfo(MonitorMessage::tagMonitorPipelineSettings settings);

    bool checkThreadRunning() const { return m_checkThread != nullptr; }

private:
    void init();
    void subcribeMsg();
    void unSubcribeMsg();
    void checkThreadRun();
    void stopCheckThread();

    AnalyzeClock& m_clock;
    std::map<MonitorMessage::PipelineType, __tagPipelineCompose> m_composition;
    std::map<MonitorMessage::PipelineType, std::unique_ptr<DataAnlyzePipeline>> m_pipelines;
    std::unique_ptr<std::thread> m_checkThread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_condition;
};
