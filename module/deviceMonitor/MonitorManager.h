#pragma once

#include "module/deviceMonitor/IMonitorManager.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class MonitorDataCaptureManager;
class MonitorDataHandingManager;
class MonitorDataStorageManager;
class MonitorNetworkInterface;
class MonitorDataAnlyzeManager;

// The root of device monitoring: owns the sub-managers, switches monitoring on
// and off on "MonitorSwitch", and can pause the receiver capture for a while.
// Monitoring starts switched off.
class MonitorManager : public IMonitorManager {
public:
    MonitorManager();
    ~MonitorManager() override;
    MonitorManager(const MonitorManager&) = delete;
    MonitorManager& operator=(const MonitorManager&) = delete;

    // Creates the sub-managers and subscribes to "MonitorSwitch".
    void init();

    void getHttpApiGetInterfaces(MonitorHttpRouteMap& routes) override;
    void getHttpApiPostInterfaces(MonitorHttpRouteMap& routes) override;
    void monitorSwitchFun(MonitorMessage::tagMonitorSwitch message) override;
    // Switches the receiver capture off and on again after `delayMs`; a second
    // call before then starts the delay anew. Only while monitoring with the receiver capture is on.
    void stopRcvCaputreAndRestart(int delayMs) override;

    MonitorDataCaptureManager* getMonitorDataCaptureManager() { return m_captureManager.get(); }
    MonitorDataHandingManager* getMonitorDataHandingManager() { return m_handingManager.get(); }
    MonitorDataStorageManager* getMonitorDataStorageManager() { return m_storageManager.get(); }
    MonitorDataAnlyzeManager* getMonitorDataAnlyzeManager() { return m_analyzeManager.get(); }

private:
    void subcribeMsg();
    void unSubcribeMsg();
    void startTimer(int delayMs);
    // Asks a pending restart timer to give up and joins its thread (also one that has already ended).
    void stopTimer();

    std::unique_ptr<MonitorDataCaptureManager> m_captureManager;
    std::unique_ptr<MonitorDataHandingManager> m_handingManager;
    std::unique_ptr<MonitorDataStorageManager> m_storageManager;
    std::unique_ptr<MonitorNetworkInterface> m_networkInterface;
    std::unique_ptr<MonitorDataAnlyzeManager> m_analyzeManager;
    std::unique_ptr<std::thread> m_restartTimer;
    std::mutex m_timerMutex;
    std::condition_variable m_timerCondition;
    bool m_timerStop = false;
    std::atomic<bool> m_timerRunning{false};
    MonitorMessage::tagMonitorSwitch m_lastSwitch;
};

MonitorManager* createMonitorManager();
void deleteMonitorManager(MonitorManager* manager);
