#include "module/boot/CParamInitWorker.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoEvent.h"

#include "module/base/network/CNetWorkConfig.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/dualMachine/CDualMachineHoStandby.h"
#include "module/og/osd/COsdEvent.h"
#include "module/og/osd/COsdImageEvent.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/audio/CAudioWorker.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CWorkerFactory.h"
#include "runtime/worker/CWorkerManager.h"

#include <spdlog/spdlog.h>

namespace {
const CWorkerFactory::Register<CParamInitWorker> registerParamInitWorker("CParamInitWorker");

std::vector<std::shared_ptr<COutputGroup>> allScreens(CDeviceSimulatorHelper& hub)
{
    COutputGroupManger* screens = hub.getOgManager();
    return screens != nullptr ? screens->getVectorOutputGroup() : std::vector<std::shared_ptr<COutputGroup>>{};
}
}  // namespace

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

    const std::vector<std::shared_ptr<COutputGroup>> screens = allScreens(*hub);
    boot->setDeviceStartupStepInfo(DeviceStartupStep_PowerOnParam, ReturnStatus_Running);
    sendPowerOnParams(*hub, screens);
    boot->setDeviceStartupStepInfo(DeviceStartupStep_PowerOnParam, ReturnStatus_Success);

    // Every audio card, audio output and connection back to its stored state, on this thread.
    CAudioWorker(eAudio_powerOn, 0, tagSInterface{}).run();
    spdlog::info("{}, {}, murvo, SetDeviceParamReady2", "process", 100);
    // The back board and the net ports take the hot-standby settings again.
    if (CDualMachineHoStandby* standby = hub->getDualMachineHoStandby()) {
        standby->sendDataToFpga();
    }
    // STAND-IN until the boot sequence's per-board work lands: the restore of picture displays and
    // background images goes here, between the two halves of the power-on sequence.
    initStationLogoEvents();
    initOsdEvents(screens);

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

void CParamInitWorker::sendPowerOnParams(CDeviceSimulatorHelper& hub,
                                         const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    spdlog::info("{}, {}, murvo, ", "SendParamToFpgaPowerOn", 137);
    CArmToFpgaFrame* engine = hub.getArmToFpgaFrame();
    if (engine == nullptr) {
        spdlog::error("CParamInitWorker::sendPowerOnParams: no FPGA frame engine, power-on parameters not sent");
        return;
    }
    // Blanks every screen and port, sends the whole parameter set and pauses for the cards.
    engine->paramInitStartPowerOn(screens);
}

void CParamInitWorker::initStationLogoEvents()
{
    // Start-up step 8: every input source's logo goes back to its card, on the pool.
    CStationLogoEvent::queue(std::make_shared<CStationLogoEvent>(devicePowerOn, 0, tagSInterface{}, nullptr),
                             EventRunMode_Pool);
}

void CParamInitWorker::initOsdEvents(const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    // The screens' text displays go back to the cards on the pool, one event per screen that
    // shows one; power-on events take no busy mark.
    CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager();
    for (const auto& screen : screens) {
        if (screen == nullptr) {
            continue;
        }
        const std::set<SOsdId> enabled = screen->getOsd()->getEnabledOsd(EOsdType_Text);
        if (enabled.empty() || workers == nullptr) {
            continue;
        }
        auto event = std::make_shared<COsdEvent>(powerOnOsd, screen->getOutputGroupIdx(), *enabled.begin(),
                                                 COsdEvent::OsdItems{}, 0, tagSInterface{}, nullptr);
        workers->run(event, EventRunMode_Pool);
    }
    // Likewise the picture display each screen shows.
    for (const auto& screen : screens) {
        if (screen == nullptr || workers == nullptr || screen->getOsdPic()->getEnabledOsd(EOsdType_Picture).empty()) {
            continue;
        }
        auto operation =
            std::make_shared<COsdImageEvent>("", "", powerOnOsd, SOsdPicRefreshCtrl{}, screen->getOutputGroupIdx(),
                                             SOsdId(0), COsdImageEvent::OsdItems{}, 0, tagSInterface{}, nullptr);
        workers->run(operation, EventRunMode_Pool);
    }
}
