#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"

#include <cstdint>
#include <shared_mutex>

class CDeviceSimulatorHelper;

namespace DOdeV::DMHS {
// Each is one byte on the wire and in memory; a byte outside the named values is kept as it came.
enum EWorkMode : uint8_t { primary = 0, backup = 1 };
enum EBackEnable : uint8_t { open = 0, close = 1 };
enum EBackuplevel : uint8_t { deviceLevel = 0, screenLevel = 1, boardLevel = 2 };
using EBackupSwitchTrigger = uint8_t;
}  // namespace DOdeV::DMHS

// Hot-standby role of this processor: its work mode, the function switch, the backup level and the
// switch trigger, guarded by one reader/writer lock.
//
// Stand-in: the role commands, the screen list, the hand-over to the FPGAs and the settings file
// are not built yet. The setters keep the values in memory only (an import notice hands the role
// over with them); the hub's save and load pass over the object, and a restart starts from the
// defaults.
class CDualMachineHoStandby : public IBaseStoreParam {
public:
    explicit CDualMachineHoStandby(CDeviceSimulatorHelper* hub = nullptr) : m_hub(hub) {}

    bool paramToJson(nlohmann::json& /*json*/) override { return false; }
    bool loadParamFromJson(const nlohmann::json& /*json*/) override { return false; }

    DOdeV::DMHS::EWorkMode getWorkMode() const;
    DOdeV::DMHS::EBackEnable getFuncEnable() const;
    DOdeV::DMHS::EBackuplevel getBackupLevel() const;
    DOdeV::DMHS::EBackupSwitchTrigger getBackupSwitchTrigger() const;
    uint8_t getIsAllOutputGroup() const;

    // Each stores the value and reports whether it differs from the old one; nothing is saved or
    // sent to the FPGAs.
    bool setWorkMode(DOdeV::DMHS::EWorkMode mode);
    bool setFuncEnable(DOdeV::DMHS::EBackEnable enable);

    // Defaults back; the settings to the FPGAs: nothing while the unit is in no pair.
    void init();
    void sendDataToFpga() {}

private:
    mutable std::shared_mutex m_mutex;
    DOdeV::DMHS::EWorkMode m_workMode = DOdeV::DMHS::primary;
    DOdeV::DMHS::EBackuplevel m_backupLevel = DOdeV::DMHS::screenLevel;
    DOdeV::DMHS::EBackupSwitchTrigger m_backupSwitchTrigger = 1;
    DOdeV::DMHS::EBackEnable m_funcEnable = DOdeV::DMHS::close;
    uint8_t m_isAllOutputGroup = 1;
    [[maybe_unused]] CDeviceSimulatorHelper* m_hub;
};
