#include "module/boot/CDeviceStarting.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"

#include <spdlog/spdlog.h>

void CDeviceStarting::updateProcessInfo()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    CDeviceBootManger* boot = hub->getDeviceBootManger();
    hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, true);
    spdlog::info("CDeviceStarting updateProcessInfo: waiting for the device parameters");
    // Without cards (or without the FPGA link) the parameters never become ready and the device
    // stays starting; only the end of the event loop ends the wait then.
    while (!hub->GetDeviceParamReady()) {
        if (boot->isStartupWaitStopped()) {
            spdlog::info("CDeviceStarting updateProcessInfo: stopped before the parameters were ready");
            m_processFinished = true;
            return;
        }
        boot->waitUtilStartupInfoPush();
    }
    hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, false);
    spdlog::info("CDeviceStarting updateProcessInfo: the device parameters are ready");
    // Scene groups flagged for cyclic playback were loaded with the parameters: playback starts now.
    if (COutputGroupManger* screens = hub->getOgManger()) {
        for (const std::shared_ptr<COutputGroup>& screen : screens->getVectorOutputGroup()) {
            if (screen != nullptr && screen->getPreset() != nullptr) {
                screen->getPreset()->getOgPresetScenesGroup()->dealCyclicallyThread();
            }
        }
    }
    m_processFinished = true;
}
