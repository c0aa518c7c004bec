#include "runtime/app/CCenterManager.h"

#include "core/interface/CDataManager.h"
#include "core/libevent/CLibevent.h"
#include "core/output/COutputManager.h"
#include "core/upload/CActiveUploadDataThread.h"
#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/upgrade/CUpgradeManager.h"
#include "module/comm/CommManager.h"
#include "module/deviceMonitor/CCaptureDMessageThread.h"
#include "module/deviceMonitor/CPowerOnCapturePacketThread.h"
#include "module/deviceMonitor/MonitorManager.h"
#include "module/mlog/LogPrivateHandle.h"
#include "module/mlog/MLogManager.h"
#include "module/og/fade/CFadeProcess.h"
#include "module/og/freqMult/CMessageHanlder.h"
#include "platform/CPlatformPaths.h"
#include "runtime/config/CConfigParamFileHandler.h"
#include "runtime/config/CConfigParamManager.h"
#include "runtime/config/CConfigParamManagerHttpserver.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/message/CMessageCenter.h"
#include "runtime/message/CMessageSubscriber.h"
#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/thread/CThreadManager.h"
#include "runtime/worker/CWorkerManager.h"

namespace {

// The runtime reaches the layers above it only through these hooks: the event loop that delivers
// messages, the system's message handlers, the long-lived threads and the parameter-save thread.
void registerRuntimeHooks()
{
    CMessageCenter::setLoopWake([] { CLibevent::getInstance()->pumpMessage(); });
    CMessageSubscriber::setSystemHandlers({
        .sendDataToFPGA = CLibevent::msgSendDataToFPGA,
        .fadeStartup = CFadeProcess::msgFadeStartup,
        .autoFreqMultInfoChange = CMessageHanlder::msgEXTBPAutoFreqMultInfoChange,
        .subSendCounter = CLibevent::msgSubSendCounter,
    });
    CThreadManager::setThreadMakers({
        .activeUploadData = [](auto& slot) { slot.adopt(new CActiveUploadDataThread); },
        .saveProcessorParam = [](auto& slot) { slot.adopt(new CSaveProcessorParamThread); },
        .powerOnCapturePacket = [](auto& slot) { slot.adopt(new CPowerOnCapturePacketThread); },
        .captureDMessage = [](auto& slot) { slot.adopt(new CCaptureDMessageThread); },
    });
    IBaseStoreParam::setSaveRequestHook(
        [](IBaseStoreParam* param) { SStoreParamItem({param}, {}, false).activeSaveThread(); });
}

}  // namespace

CCenterManager* CCenterManager::getInstance()
{
    static CCenterManager instance;
    return &instance;
}

CCenterManager::CCenterManager()
{
    registerRuntimeHooks();
    m_dataManager = new CDataManager;
    m_upgradeManager = new CUpgradeManager;
    m_workerManager = new CWorkerManager;
    m_outputManager = new COutputManager;
    m_threadManager = new CThreadManager;

    m_mlogManager = createMLogManager();
    m_mlogManager->addFileSink(CConfigure().getLogDir() + "/pushlog.log", 8388608, 60);
    m_logPrivateHandle = new LogPrivateHandle;
    m_mlogManager->registerEventHandleObj(m_logPrivateHandle);
    m_monitorManager = createMonitorManager();
    m_commManager = createCommManager();

    const std::string paramConfigPath = CPlatformPaths::rootPath("/data/local/videoProcessor/paramConfig.json");
    m_configParamManager = new CConfigParamManager(paramConfigPath);
    m_configParamManager->loadParam();
    m_configParamFileHandler = new CConfigParamFileHandler;
    m_configParamManager->appendLastCharToFile(paramConfigPath);
    m_configParamHttpServer = new CConfigParamManagerHttpserver(m_configParamManager);
}

CCenterManager::~CCenterManager()
{
    // The settings watcher and the HTTP server call into the settings and the
    // capture threads from their own threads: they end before anything else.
    delete m_configParamFileHandler;
    m_configParamFileHandler = nullptr;
    deleteCommManager(m_commManager);
    m_commManager = nullptr;
    delete m_workerManager;
    m_workerManager = nullptr;
    delete m_threadManager;
    m_threadManager = nullptr;
    delete m_upgradeManager;
    m_upgradeManager = nullptr;
    delete m_outputManager;
    m_outputManager = nullptr;
    delete m_dataManager;
    m_dataManager = nullptr;
    delete m_configParamHttpServer;
    m_configParamHttpServer = nullptr;
    delete m_configParamManager;
    m_configParamManager = nullptr;
    delete m_logPrivateHandle;
    m_logPrivateHandle = nullptr;
    deleteMLogManager(m_mlogManager);
    m_mlogManager = nullptr;
    deleteMonitorManager(m_monitorManager);
    m_monitorManager = nullptr;
}
