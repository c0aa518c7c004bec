#include "module/boot/CDeviceStarting.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"

#include <spdlog/spdlog.h>

void CDeviceStarting::updateProcessInfo()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, true);
    spdlog::info("CDeviceStarting updateProcessInfo: start-up progress is not built yet, nothing to follow");
    // Stands in for the parameter initialisation until the board-information start-up checks and
    // their worker land: the parameters were loaded before this operation was queued, so from here
    // on the parameter-save thread may write them.
    hub->SetDeviceParamReady(1);
    hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, false);
    m_processFinished = true;
}
