/*
 * Handles the host's command that sets the power-on mode. It finds the power module through the
 * device and its hub, and a missing link in that chain ends the command like a refused mode does.
 */
#include "module/powerModule/CPowerOnCommands.h"

#include "core/interface/EUploadMethod.h"
#include "module/base/detectAnswer/CDetect0089.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/powerModule/CPowerModuleBase.h"

#include <spdlog/spdlog.h>

#include <utility>

CHostToArmFrame00a403::CHostToArmFrame00a403(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame00a403::localProcess()
{
    const EDevicePowerOnMode mode = getDataCopiedVector(1, 0)[0];
    spdlog::info("{}: setPowerOnByPlugging = {}", getClassName(), mode);
    CDeviceSimulator* device = getDeviceSimulator();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    CPowerModuleBase* power = hub != nullptr ? hub->getPowerModule() : nullptr;
    if (power == nullptr || !power->setDevicePowerOnMode(mode)) {
        return {};
    }
    // Pushed only after the mode was stored, so a refused or failed change sends the hosts
    // nothing.
    IDataToHost::pushSharedPtrToHost({getSharedPtrUploadObj<CDetect0089>()}, UploadMethod_Active);
    return {};
}
