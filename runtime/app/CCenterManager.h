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
// never create anything and are never null from the end of the constructor
// until the teardown at exit.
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

    CCenterManager(const CCenterManager&) = delete;
    CCenterManager& operator=(const CCenterManager&) = delete;

private:
    CCenterManager();
    ~CCenterManager();

    // The managers made by a module's own create function go back to its delete function.
    struct ModuleDeleter {
        void operator()(MLogManager* manager) const;
        void operator()(MonitorManager* manager) const;
        void operator()(CommManager* manager) const;
    };

    // Declared so that the implicit order (last first) is the one the destructor spells out.
    std::unique_ptr<MonitorManager, ModuleDeleter> m_monitorManager;
    std::unique_ptr<LogPrivateHandle> m_logPrivateHandle;
    std::unique_ptr<MLogManager, ModuleDeleter> m_mlogManager;
    std::unique_ptr<CConfigParamManager> m_configParamManager;
    std::unique_ptr<CConfigParamManagerHttpserver> m_configParamHttpServer;
    std::unique_ptr<CDataManager> m_dataManager;
    std::unique_ptr<CUpgradeManager> m_upgradeManager;
    std::unique_ptr<COutputManager> m_outputManager;
    std::unique_ptr<CThreadManager> m_threadManager;
    std::unique_ptr<CWorkerManager> m_workerManager;
    std::unique_ptr<CommManager, ModuleDeleter> m_commManager;
    std::unique_ptr<CConfigParamFileHandler> m_configParamFileHandler;
};
