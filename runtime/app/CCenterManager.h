#pragma once

#include <functional>
#include <memory>

class CDataManager;
class CUpgradeManager;
class CWorkerManager;
class COutputManager;
class CThreadManager;
class IMLogManager;
class LogPrivateHandle;
class MonitorManager;
class CommManager;
class CConfigParamManager;
class CConfigParamFileHandler;
class CConfigParamManagerHttpserver;

// Process-wide hub that creates and owns the long-lived managers. The getters
// never create anything and are never null once the instance exists.
//
// Stop order. stop() ends, in this order, every thread that reaches the device
// model or the event loop's transports, so that the transports can close and
// the device model (with its hub) can go after it:
//   1. what calls in by itself: the one-second tick, the FPGA-answer board time-out;
//   2. what takes requests from outside: the settings watcher, the HTTP server;
//   3. the worker pool: work already running finishes, queued work is done;
//   4. the parameter-save thread ends and what it still held is written (the
//      last save pass); then the upload, parameter-save and capture threads go;
//   5. the output threads: nobody queues frames any more.
// The managers themselves stay, idle, until the process ends; the destructor
// then destroys them in the same order, each owner of threads before what
// those threads use.
class CCenterManager {
public:
    static CCenterManager* getInstance();
    // The instance when getInstance has made it, else null (nothing is made).
    static CCenterManager* existing();

    CDataManager* getDataManager() { return m_dataManager.get(); }
    CUpgradeManager* getUpgradeManager() { return m_upgradeManager.get(); }
    CWorkerManager* getWorkerManager() { return m_workerManager.get(); }
    COutputManager* getOutputManager() { return m_outputManager.get(); }
    CThreadManager* getThreadManager() { return m_threadManager.get(); }
    CommManager* getCommManager() { return m_commManager.get(); }
    CConfigParamManager* getConfigParamManager() { return m_configParamManager.get(); }
    CConfigParamManagerHttpserver* getConfigParamHttpServer() { return m_configParamHttpServer.get(); }

    // Once the event loop has ended; a second call does nothing more.
    void stop();
    // Run by stop() once the worker pool has ended and before the long-lived threads (the upload
    // thread among them) end: the composition root puts here what stops the device model's own
    // threads that push to the hosts.
    void setDeviceThreadsStop(std::function<void()> stopThreads) { m_deviceThreadsStop = std::move(stopThreads); }

    CCenterManager(const CCenterManager&) = delete;
    CCenterManager& operator=(const CCenterManager&) = delete;

private:
    std::function<void()> m_deviceThreadsStop;
    CCenterManager();
    ~CCenterManager();

    std::unique_ptr<CDataManager> m_dataManager;
    std::unique_ptr<CUpgradeManager> m_upgradeManager;
    std::unique_ptr<CWorkerManager> m_workerManager;
    std::unique_ptr<COutputManager> m_outputManager;
    std::unique_ptr<CThreadManager> m_threadManager;
    std::unique_ptr<IMLogManager> m_mlogManager;
    std::unique_ptr<LogPrivateHandle> m_logPrivateHandle;
    std::unique_ptr<MonitorManager> m_monitorManager;
    std::unique_ptr<CommManager> m_commManager;
    std::unique_ptr<CConfigParamManager> m_configParamManager;
    std::unique_ptr<CConfigParamFileHandler> m_configParamFileHandler;
    std::unique_ptr<CConfigParamManagerHttpserver> m_configParamHttpServer;
};
