#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"

class CDeviceSimulatorHelper;

// Hot-standby role of this processor.
//
// Stand-in: the role commands and the hand-over are not built yet; a
// processor is not in a hot-standby pair (work mode 0), and its settings have
// no file yet (the hub's save and load pass over it).
class CDualMachineHoStandby : public IBaseStoreParam {
public:
    explicit CDualMachineHoStandby(CDeviceSimulatorHelper* hub = nullptr) : m_hub(hub) {}

    bool paramToJson(nlohmann::json& /*json*/) override { return false; }
    bool loadParamFromJson(const nlohmann::json& /*json*/) override { return false; }
    int getWorkMode() const { return 0; }
    // Defaults back, and the settings to the FPGAs: nothing while the unit is in no pair.
    void init() {}
    void sendDataToFpga() {}

private:
    [[maybe_unused]] CDeviceSimulatorHelper* m_hub;
};
