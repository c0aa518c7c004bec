#pragma once

#include "core/interface/IDataToHost.h"
#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/types/SIdentifierTypes.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

class CDeviceSimulatorHelper;
class CDetect01b2;

namespace Message {
struct tagSBoardHotPlug;
}
namespace Msg::OG::SizeChange {
struct SChangeInfo;
}

namespace DOdeV::DMHS {
// Each is one byte on the wire and in memory; a byte outside the named values is kept as it came.
enum EWorkMode : uint8_t { primary = 0, backup = 1 };
enum EBackEnable : uint8_t { open = 0, close = 1 };
enum EBackuplevel : uint8_t { deviceLevel = 0, screenLevel = 1, boardLevel = 2 };
using EBackupSwitchTrigger = uint8_t;
}  // namespace DOdeV::DMHS

// A consistent copy of the hot-standby settings, taken under one lock.
struct SDualMachineHoStandbyData {
    uint8_t workMode = DOdeV::DMHS::primary;
    uint8_t backupLevel = DOdeV::DMHS::screenLevel;
    uint8_t backupSwitchTrigger = 1;
    uint8_t funcEnable = DOdeV::DMHS::close;
    std::vector<SScreenGroupId> screenGroupIds;
    uint8_t isAllOutputGroup = 1;
};

// Hot-standby role of this processor: its work mode, the function switch, the backup level, the
// switch trigger and the screens that take part, guarded by one reader/writer lock and kept in
// "dualMachineHoStandby.json". The processor never talks to its partner: the settings go to its
// own back-board FPGA (one record per screen) and to the backup flag of its net ports.
//
// No setter sends, saves or pushes: the caller decides from the "changed" results.
class CDualMachineHoStandby : public IDataToHost, public IBaseStoreParam {
public:
    static constexpr int kResendDelayMs = 300;

    explicit CDualMachineHoStandby(CDeviceSimulatorHelper* hub = nullptr);
    ~CDualMachineHoStandby() override { shutdown(); }

    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;

    DOdeV::DMHS::EWorkMode getWorkMode() const;
    DOdeV::DMHS::EBackEnable getFuncEnable() const;
    DOdeV::DMHS::EBackuplevel getBackupLevel() const;
    DOdeV::DMHS::EBackupSwitchTrigger getBackupSwitchTrigger() const;
    uint8_t getIsAllOutputGroup() const;
    std::vector<SScreenGroupId> getScreenGroupIds() const;
    SDualMachineHoStandbyData getSDualMachineHoStandbyData() const;

    // Each stores the value and reports whether it differs from the old one.
    bool setWorkMode(DOdeV::DMHS::EWorkMode mode);
    bool setFuncEnable(DOdeV::DMHS::EBackEnable enable);
    bool setBackupLevel(DOdeV::DMHS::EBackuplevel level);
    bool setBackupSwitchTrigger(DOdeV::DMHS::EBackupSwitchTrigger trigger);
    // The first occurrence of an id wins; a reordering counts as a change.
    bool setScreenGroupIds(const std::vector<SScreenGroupId>& ids);
    bool setIsAllOutputGroup(uint8_t all);

    // Defaults back.
    void init();

    // The listed screens' hot-standby records (through their layers) and every net-port card's
    // backup frames.
    void sendDataToFpga();
    // Every net port's backup flag from the role while the function is open; the changed cards
    // are sent, pushed (0x00A1) and queued for saving.
    void updateOutputBoardNetBackUpFlag();

    void watchOgSizeChange(const Msg::OG::SizeChange::SChangeInfo& info);
    void watchBoardHotPlug(const Message::tagSBoardHotPlug& message);

    // Resend passes that are sleeping or running; for tests that wait for them.
    int resendsInFlightForTesting() const;

private:
    // Ends the subscriptions and the delayed re-sends before anything of the object goes.
    void shutdown();
    void startResend();
    void resendAfterDelay();

    mutable std::shared_mutex m_mutex;
    DOdeV::DMHS::EWorkMode m_workMode = DOdeV::DMHS::primary;
    DOdeV::DMHS::EBackuplevel m_backupLevel = DOdeV::DMHS::screenLevel;
    DOdeV::DMHS::EBackupSwitchTrigger m_backupSwitchTrigger = 1;
    DOdeV::DMHS::EBackEnable m_funcEnable = DOdeV::DMHS::close;
    std::vector<SScreenGroupId> m_screenGroupIds;
    uint8_t m_isAllOutputGroup = 1;
    CDeviceSimulatorHelper* m_hub;
    // Shared so that the inline destructor needs no complete answer class.
    std::shared_ptr<CDetect01b2> m_pushAnswer;

    // The delayed re-sends: counted so that the destructor can cut their sleep short and wait
    // until none of them still reaches this object.
    mutable std::mutex m_resendMutex;
    std::condition_variable m_resendCv;
    int m_resendsInFlight = 0;
    bool m_stopping = false;
};
