#pragma once

#include <memory>

class CDataManager;
class CUpgradeManager;
class CWorkerManager;
class COutputManager;
class CThreadManager;
class MLogManager;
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
//   4. the upload, parameter-save and capture threads;
//   5. the output threads: nobody queues frames any more.
// The managers themselves stay, idle, until the process ends; the destructor
// then destroys them in the same order, each owner of threads before what
// those threads use.
class CCenterManager {
public:
    static CCenterManager* getInstance();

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

    CCenterManager(const CCenterManager&) = delete;
    CCenterManager& operator=(const CCenterManager&) = delete;

private:
    CCenterManager();
    ~CCenterManager();

    std::unique_ptr<CDataManager> m_dataManager;
    std::unique_ptr<CUpgradeManager> m_upgradeManager;
    std::unique_ptr<CWorkerManager> m_workerManager;
    std::unique_ptr<COutputManager> m_outputManager;
    std::unique_ptr<CThreadManager> m_threadManager;
    std::unique_ptr<MLogManager> m_mlogManager;
    std::unique_ptr<LogPrivateHandle> m_logPrivateHandle;
    std::unique_ptr<MonitorManager> m_monitorManager;
    std::unique_ptr<CommManager> m_commManager;
    std::unique_ptr<CConfigParamManager> m_configParamManager;
    std::unique_ptr<CConfigParamFileHandler> m_configParamFileHandler;
    std::unique_ptr<CConfigParamManagerHttpserver> m_configParamHttpServer;
};
