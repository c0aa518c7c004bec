#include "runtime/app/CCenterManager.h"

#include "core/interface/CBaseFrame.h"
#include "core/interface/CDataManager.h"
#include "core/libevent/CLibevent.h"
#include "core/output/CFpgaLanOutputThread.h"
#include "core/output/COutputManager.h"
#include "core/output/IOutputEnvironment.h"
#include "core/parser/CFtaParser.h"
#include "core/upload/CActiveUploadDataThread.h"
#include "core/usart/CUsart.h"
#include "core/vprotocal/fta_frame/CFpgaToArmFrame0a.h"
#include "core/vprotocal/hta_frame/CHostLoginGate.h"
#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"
#include "module/base/upgrade/CUpgradeManager.h"
#include "module/base/upgrade/IFlashUpgradeLink.h"
#include "module/boot/CEventLoopServices.h"
#include "module/comm/CommManager.h"
#include "module/deviceMonitor/CCaptureDMessageThread.h"
#include "module/deviceMonitor/CPowerOnCapturePacketThread.h"
#include "module/deviceMonitor/MonitorManager.h"
#include "module/deviceMonitor/MonitorStartup.h"
#include "module/mlog/LogPrivateHandle.h"
#include "module/mlog/MLogManager.h"
#include "module/og/fade/CFadeProcess.h"
#include "module/og/freqMult/CMessageHanlder.h"
#include "module/subBoard/CBoardHotPlugPush.h"
#include "module/subBoard/backBoard/CBoardTimeOut.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "platform/CPlatformPaths.h"
#include "runtime/config/CConfigParamFileHandler.h"
#include "runtime/config/CConfigParamManager.h"
#include "runtime/config/CConfigParamManagerHttpserver.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/message/CMessageCenter.h"
#include "runtime/message/CMessageSubscriber.h"
#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/thread/CThreadManager.h"
#include "runtime/timer/CTimer1s.h"
#include "runtime/worker/CWorkerManager.h"
#include "runtime/worker/ThreadPool.h"

#include <atomic>

namespace {
// The flash upgrade's way to the cards' FPGAs.
class CFpgaFlashUpgradeLink : public IFlashUpgradeLink {
public:
    void sLowUpgrade(uint16_t slot, ESubBoardID boardType, EBoardChipType chipType, uint8_t chipIdx, uint8_t subCmd,
                     uint32_t value1, uint32_t value2, const std::vector<uint8_t>& data, uint32_t intervalMs,
                     EFrameChannelType channel) override
    {
        CArmToFpgaFrame::sLowUpgrade(slot, boardType, chipType, chipIdx, subCmd, value1, value2, data,
                                     CframeIntervalMs(static_cast<int32_t>(intervalMs)), channel);
    }
    void setPauseDetectBoards(bool pause) override { CArmToFpgaFrame::m_PauseDetectBoards.store(pause); }
};

// The communication layer names the device model and the services above it only through these
// slots; they are filled here, before anything runs. The objects handed over live for the whole
// process: threads that outlive this manager at exit may still call them.
void registerLayerHooks()
{
    CBaseFrame::setDeviceSimulatorHook([] { return CDeviceSimulator::getInstance(); });
    CFpgaToArmFrame0a::setReceiverHook(
        []() -> IFrame0AUpdate* { return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper(); });
    CFtaParser::setBoardTimeOutHook(&CBoardTimeOut::onBoardTimeOut);
    CHostLoginGate::setLoginFlagHook([]() -> uint8_t {
        CSecurityData* security = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getSecurityData();
        // Byte 0 of the account record is the login flag.
        return security != nullptr ? security->GetDeviceUserAccountPassword()[0] : 0;
    });
    static auto* const hotPlugPush = new CBoardHotPlugPush;
    CActiveUploadDataThread::setBoardHotPlugPush(hotPlugPush);
    static auto* const loopServices = new CEventLoopServices;
    CLibevent::setServices(loopServices);
    // Frames of the serial lines are handled on the host-frame thread, in turn with the hosts.
    CUsart::setLineTaskPoster([](unsigned line, std::function<void()> task) {
        return CLibevent::getInstance()->tcpHostChannel().postLineTask(line, std::move(task));
    });
    CFpgaLanOutputThread::setBoardSetHook([](uint8_t boardType) {
        CSubBoardSimulator* board = CDeviceSimulator::getInstance()->getSubBoardSimulator<CSubBoardSimulator*>(
            0xFFFF, static_cast<ESubBoardID>(boardType), 1);
        return board != nullptr ? static_cast<int>(board->GetBoardSet()) : 0;
    });
    static auto* const flashLink = new CFpgaFlashUpgradeLink;
    IFlashUpgradeLink::set(flashLink);
    IOutputEnvironment::setFontPanelUpgradingHook([] {
        CUpgradeManager* upgrade = CCenterManager::getInstance()->getUpgradeManager();
        return upgrade != nullptr && upgrade->isFontPanelUpgrading();
    });
}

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

// Set once the instance is complete; read by existing().
std::atomic<CCenterManager*> g_instance{nullptr};

}  // namespace

CCenterManager* CCenterManager::getInstance()
{
    static CCenterManager instance;
    return &instance;
}

CCenterManager* CCenterManager::existing()
{
    return g_instance.load();
}

CCenterManager::CCenterManager()
{
    registerRuntimeHooks();
    registerLayerHooks();
    m_dataManager = std::make_unique<CDataManager>();
    m_upgradeManager = std::make_unique<CUpgradeManager>();
    m_workerManager = std::make_unique<CWorkerManager>();
    m_outputManager = std::make_unique<COutputManager>();
    m_threadManager = std::make_unique<CThreadManager>();

    m_mlogManager.reset(createMLogManager());
    m_mlogManager->addFileSink(CConfigure().getLogDir() + "/pushlog.log", 8388608, 60);
    m_logPrivateHandle = std::make_unique<LogPrivateHandle>();
    m_mlogManager->registerEventHandleObj(m_logPrivateHandle.get());
    m_monitorManager.reset(createMonitorManager());
    m_commManager.reset(createCommManager());
    startMonitoringFromEnvironment(*m_monitorManager, *m_commManager);

    const std::string paramConfigPath = CPlatformPaths::rootPath("/data/local/videoProcessor/paramConfig.json");
    m_configParamManager = std::make_unique<CConfigParamManager>(paramConfigPath);
    m_configParamManager->loadParam();
    m_configParamFileHandler = std::make_unique<CConfigParamFileHandler>();
    m_configParamManager->appendLastCharToFile(paramConfigPath);
    m_configParamHttpServer = std::make_unique<CConfigParamManagerHttpserver>(m_configParamManager.get());
    g_instance = this;
}

void CCenterManager::stop()
{
    CTimer1s::getInstance()->StopTimerThread();
    CFtaParser::getInstance()->StopTimerThread();
    // The settings watcher starts and stops the capture threads; the HTTP server's handlers read
    // and write the settings and start the same threads.
    m_configParamFileHandler.reset();
    m_commManager->stopHttpServer();
    // Work already running on the pool (the power-on sequence, for one, with its pauses for the
    // cards) finishes now, while the device model and the links it sends through still exist.
    m_workerManager->getThreadPool().stop();
    // A finished upgrade's end notice to the boards does not outlive the device model.
    if (m_upgradeManager) {
        m_upgradeManager->stopEndNotices();
    }
    if (m_deviceThreadsStop) {
        m_deviceThreadsStop();
    }
    // Nothing changes parameters any more: what a host changed in the last quiet second is written
    // now, while every object it names still exists. The thread is handed out no more before that
    // last pass, so a worker still running (a reset's delayed audio step) either had its request
    // queued for the pass or finds no thread and says so; none is left in a stopped queue.
    if (CSaveProcessorParamThread* saver = m_threadManager->closeSaveProcessorParamThread()) {
        saver->stopAndSaveRest();
    }
    m_threadManager->stop();
    m_outputManager->stop();
}

CCenterManager::~CCenterManager()
{
    // Owners of threads before what their threads use, as stop() ends them (the tick and the board
    // time-out are singletons of their own, ended by stop()); the settings last but the log.
    m_configParamFileHandler.reset();
    // No request reaches a handler while what it serves goes; the services themselves go last.
    m_commManager->stopHttpServer();
    m_workerManager.reset();
    m_threadManager.reset();
    // The output threads read the data manager's time and ask the upgrade manager.
    m_outputManager.reset();
    m_upgradeManager.reset();
    m_dataManager.reset();
    m_configParamHttpServer.reset();
    m_configParamManager.reset();
    // The pushed log calls its event text handler until it is gone.
    deleteMLogManager(m_mlogManager.release());
    m_logPrivateHandle.reset();
    deleteMonitorManager(m_monitorManager.release());
    deleteCommManager(m_commManager.release());
}
