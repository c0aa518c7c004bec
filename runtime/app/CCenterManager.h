#pragma once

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
class CCenterManager {
public:
    static CCenterManager* getInstance();

    CDataManager* getDataManager() { return m_dataManager; }
    CUpgradeManager* getUpgradeManager() { return m_upgradeManager; }
    CWorkerManager* getWorkerManager() { return m_workerManager; }
    COutputManager* getOutputManager() { return m_outputManager; }
    CThreadManager* getThreadManager() { return m_threadManager; }
    CommManager* getCommManager() { return m_commManager; }
    CConfigParamManager* getConfigParamManager() { return m_configParamManager; }
    CConfigParamManagerHttpserver* getConfigParamHttpServer() { return m_configParamHttpServer; }

    CCenterManager(const CCenterManager&) = delete;
    CCenterManager& operator=(const CCenterManager&) = delete;

private:
    CCenterManager();
    ~CCenterManager();

    CDataManager* m_dataManager = nullptr;
    CUpgradeManager* m_upgradeManager = nullptr;
    CWorkerManager* m_workerManager = nullptr;
    COutputManager* m_outputManager = nullptr;
    CThreadManager* m_threadManager = nullptr;
    MLogManager* m_mlogManager = nullptr;
    LogPrivateHandle* m_logPrivateHandle = nullptr;
    MonitorManager* m_monitorManager = nullptr;
    CommManager* m_commManager = nullptr;
    CConfigParamManager* m_configParamManager = nullptr;
    CConfigParamFileHandler* m_configParamFileHandler = nullptr;
    CConfigParamManagerHttpserver* m_configParamHttpServer = nullptr;
};
