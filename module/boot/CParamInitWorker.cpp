#include "module/boot/CParamInitWorker.h"

#include "module/base/network/CNetWorkConfig.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/dualMachine/CDualMachineHoStandby.h"
#include "module/og/backgroundImage/CBackgroundImageProcess.h"
#include "module/og/osd/COsdEvent.h"
#include "module/og/osd/COsdImageEvent.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoEvent.h"
#include "module/subBoard/audio/CAudioWorker.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/thread/CThreadManager.h"
#include "runtime/worker/CWorkerFactory.h"
#include "runtime/worker/CWorkerManager.h"

#include <spdlog/spdlog.h>

#include <set>

namespace {
const CWorkerFactory::Register<CParamInitWorker> registerParamInitWorker("CParamInitWorker");

CSleepSeam g_sleep;

CParamInitWorker::Screens allScreens(CDeviceSimulatorHelper& hub)
{
    COutputGroupManger* screens = hub.getOgManager();
    return screens != nullptr ? screens->getVectorOutputGroup() : CParamInitWorker::Screens{};
}
}  // namespace

void CParamInitWorker::setSleepForTesting(Sleep sleep)
{
    g_sleep.set(std::move(sleep));
}

void CParamInitWorker::process(const std::shared_ptr<CBaseEvent>& event)
{
    if (event == nullptr) {
        return;
    }
    spdlog::info("tarvik CParamInitWorker::process");
    spdlog::info("{}, {}, murvo, SetDeviceParamReady1", "process", 65);
    auto* hub = dynamic_cast<CDeviceSimulatorHelper*>(event->getCreator());
    if (hub == nullptr) {
        spdlog::error("CParamInitWorker::process: the event was not queued by the device hub, nothing initialised");
        event->setFailed("no device hub to initialise");
        return;
    }
    CDeviceBootManger* boot = hub->getDeviceBootManger();

    // The LAN address first: the network app may take a while to come up, which is one reason this
    // work runs on a pool thread and never on the tick thread or the event loop.
    spdlog::info("waitConfigIPAddress begin");
    boot->setDeviceStartupStepInfo(DeviceStartupStep_IpAddress, ReturnStatus_Running);
    const bool addressConfigured = CNetWorkConfig::waitConfigIPAddress();
    boot->setDeviceStartupStepInfo(DeviceStartupStep_IpAddress,
                                   addressConfigured ? ReturnStatus_Success : ReturnStatus_Failed);
    spdlog::info("waitConfigIPAddress end");

    if (CMonitoringData* monitoring = hub->getMonitoringData()) {
        monitoring->updateBackgroundStorageSize();
        monitoring->updateManualBackupStorageSize();
        monitoring->updateOsdPicStorageSize();
    }

    boot->setDeviceStartupStepInfo(DeviceStartupStep_PowerOnParam, ReturnStatus_Running);
    SendParamToFpgaPowerOn(*hub);
    boot->setDeviceStartupStepInfo(DeviceStartupStep_PowerOnParam, ReturnStatus_Success);

    const Screens screens = allScreens(*hub);
    if (CThreadManager* threads = CCenterManager::getInstance()->getThreadManager()) {
        threads->startThreadAfterLoadParam();
    }

    // Every audio card, audio output and connection back to its stored state, on this thread.
    CAudioWorker(eAudio_powerOn, 0, tagSInterface{}).run();
    spdlog::info("{}, {}, murvo, SetDeviceParamReady2", "process", 100);
    // The back board and the net ports take the hot-standby settings again.
    if (CDualMachineHoStandby* standby = hub->getDualMachineHoStandby()) {
        standby->sendDataToFpga();
    }
    g_sleep(std::chrono::seconds(2));

    // The restore events run here, one after the other, so that the start-up steps 8, 10 and 9
    // follow each other before the screens are switched on again.
    const Events events = initEvents(allScreens(*hub), this);
    if (!events.empty()) {
        const auto began = std::chrono::steady_clock::now();
        if (CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager()) {
            try {
                workers->run(events.front(), EventRunMode_Inline);
            } catch (const std::exception& e) {
                spdlog::error("CParamInitWorker::process: a restore event failed: {}", e.what());
            }
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        spdlog::info("tarvik CParamInitWorker::process initEvents duration={}", elapsed.count());
    }

    // The screens get their own enable state and the ports their stored disable flags back.
    CArmToFpgaFrame::paramInitEndPowerOn(screens);

    // The cards take the power-on parameters in for a while before anything may be saved over them;
    // a timer marks the end so that no pool thread sleeps for it.
    boot->setDeviceParamReadyAfter(kParamReadyDelay);
}

bool CParamInitWorker::matched(const std::shared_ptr<CBaseEvent>& event)
{
    return event != nullptr && event->getType() == EVENT_TYPE_PARAM_INIT;
}

void CParamInitWorker::eventDone(const std::shared_ptr<CBaseEvent>& /*event*/) {}

void CParamInitWorker::SendParamToFpgaPowerOn(CDeviceSimulatorHelper& hub)
{
    spdlog::info("{}, {}, murvo, ", "SendParamToFpgaPowerOn", 137);
    CArmToFpgaFrame::setInvalidFrame();
    g_sleep(std::chrono::seconds(1));
    if (CArmToFpgaFrame* engine = hub.getArmToFpgaFrame()) {
        engine->paramInitStartPowerOn(allScreens(hub));
    } else {
        spdlog::error("CParamInitWorker::SendParamToFpgaPowerOn: no FPGA frame engine, power-on parameters not sent");
    }
    g_sleep(std::chrono::seconds(1));
}

CParamInitWorker::Events CParamInitWorker::initStationLogoEvents(const Screens& /*screens*/, CEventCreator* /*creator*/)
{
    return {std::make_shared<CStationLogoEvent>(devicePowerOn, 0, tagSInterface{}, nullptr)};
}

CParamInitWorker::Events CParamInitWorker::initOsdEvents(const Screens& screens, CEventCreator* /*creator*/)
{
    spdlog::info("{}: init osd start", "initOsdEvents");
    Events events;
    for (const auto& screen : screens) {
        if (screen == nullptr) {
            continue;
        }
        const std::set<SOsdId> pictures = screen->getOsdPic()->getEnabledOsd(EOsdType_Picture);
        const std::set<SOsdId> texts = screen->getOsd()->getEnabledOsd(EOsdType_Text);
        const SScreenGroupId id = screen->getOutputGroupIdx();
        if (!pictures.empty()) {
            events.push_back(std::make_shared<COsdImageEvent>("", "", powerOnOsd, SOsdPicRefreshCtrl{}, id,
                                                              *pictures.begin(), COsdImageEvent::OsdItems{}, 0,
                                                              tagSInterface{}, nullptr));
            spdlog::info("tarvik CParamInitWorker::initEvents enableOsdPicIds og{}", id.getValue());
        }
        if (!texts.empty()) {
            events.push_back(std::make_shared<COsdEvent>(powerOnOsd, id, *texts.begin(), COsdEvent::OsdItems{}, 0,
                                                         tagSInterface{}, nullptr));
            spdlog::info("tarvik CParamInitWorker::initEvents endbleOsdIds og{}", id.getValue());
        }
    }
    return events;
}

CParamInitWorker::Events CParamInitWorker::initBkgEvent(const Screens& screens, CEventCreator* /*creator*/)
{
    auto apply = std::make_shared<CBackgroundImageProcess>(screens);
    apply->setOperate(ImageOperate_Apply);
    return {apply};
}

CParamInitWorker::Events CParamInitWorker::initEvents(const Screens& screens, CEventCreator* creator)
{
    Events events = initStationLogoEvents(screens, creator);
    for (auto& group : {initOsdEvents(screens, creator), initBkgEvent(screens, creator)}) {
        events.insert(events.end(), group.begin(), group.end());
    }
    chain(events);
    spdlog::info("{}, {}, murvo, events.size={}", "initEvents", 173, events.size());
    return events;
}

void CParamInitWorker::chain(const Events& events)
{
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        events[i]->setNext(events[i + 1]);
    }
}
