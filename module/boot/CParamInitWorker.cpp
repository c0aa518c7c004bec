#include "module/boot/CParamInitWorker.h"

#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/boot/CDeviceBootManger.h"
#include "runtime/worker/CWorkerFactory.h"

#include <spdlog/spdlog.h>

namespace {
const CWorkerFactory::Register<CParamInitWorker> registerParamInitWorker("CParamInitWorker");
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

    // The address configuration is not built yet: the step is recorded done so that the start-up
    // goes on as it does when the address came.
    spdlog::info("waitConfigIPAddress begin");
    boot->setDeviceStartupStepInfo(DeviceStartupStep_IpAddress, ReturnStatus_Running);
    boot->setDeviceStartupStepInfo(DeviceStartupStep_IpAddress, ReturnStatus_Success);
    spdlog::info("waitConfigIPAddress end");

    sendPowerOnParams();
    spdlog::info("{}, {}, murvo, SetDeviceParamReady2", "process", 100);

    // The cards take the power-on parameters in for a while before anything may be saved over them;
    // a timer marks the end so that no pool thread sleeps for it.
    boot->setDeviceParamReadyAfter(kParamReadyDelay);
}

bool CParamInitWorker::matched(const std::shared_ptr<CBaseEvent>& event)
{
    return event != nullptr && event->getType() == EVENT_TYPE_PARAM_INIT;
}

void CParamInitWorker::eventDone(const std::shared_ptr<CBaseEvent>& /*event*/) {}

void CParamInitWorker::sendPowerOnParams()
{
    spdlog::info("{}, {}, murvo, ", "SendParamToFpgaPowerOn", 137);
}
