#pragma once

#include "core/interface/ESubBoardID.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace A2F {
// Speed level of a fan as the FPGA takes it: 2 (slowest) to 9 (fastest).
using EFanFpgaRunSpeed = uint8_t;
// Duty cycle of a fan in percent (0 to 100).
using EFanFpgaDutyCycle = uint8_t;
}  // namespace A2F

// The host's choice for a fan: 0 automatic (the speed follows the temperature); 1, 2, 3 fixed at
// speed level 3, 6, 9. Other values are stored but not recognised.
using EFanClientWorkMode = uint8_t;

// Why the fans' work modes last changed; one value for the whole device.
enum EFanWorkModelChangeReason : uint8_t {
    FanWorkModelChange_Initial = 1,
    // The temperature forced at least one fan from a fixed mode back to automatic.
    FanWorkModelChange_Temperature = 2,
};

enum EFanConnected : uint8_t { FanConnected_Yes = 0, FanConnected_No = 1 };

// The group a fan belongs to on its board: 0 the fans of a fan-control board; 1 front-chamber,
// 2 switch-board and 3 back-board fans of the back board.
using EFanType = uint8_t;

// Only model 0 exists.
using EFanModel = uint8_t;

// One fan: what the FPGA needs to drive it, what the hardware last reported and the host's mode.
// Plain values without a lock; the boards copy fans by value into their answers.
class CFpgaFanSimulator {
public:
    static constexpr uint8_t kAllFans = 0xFF;

    bool GetFanValid() const { return m_valid; }
    uint32_t GetFanRunSpeed() const { return m_runSpeed; }
    uint8_t GetFanFpgaMode() const { return m_fpgaMode; }
    A2F::EFanFpgaRunSpeed GetFanFpgaSpeedLevel() const { return m_speedLevel; }
    A2F::EFanFpgaDutyCycle GetFanFpgaDutyCycle() const { return m_dutyCycle; }
    EFanClientWorkMode GetFanWorkMode() const { return m_workMode; }
    float GetLastSetTemperature() const { return m_lastSetTemperature; }

    void SetFanValid(bool valid) { m_valid = valid; }
    void UpdateFanRunSpeed(uint32_t speed) { m_runSpeed = speed; }

    // Stores the mode; a fixed mode is applied at once, automatic waits for the next temperature.
    bool SetFanWorkMode(EFanClientWorkMode mode);
    // Applies a fixed mode; an unknown one runs the fan flat out and returns false.
    bool SpecifySetFanCtrlSpeed(EFanClientWorkMode mode);
    // The automatic mode: true when the level, duty cycle or FPGA mode was set.
    bool UpdateSpeedByTemperature(float temperature);

    static EFanWorkModelChangeReason getFanWorkModelChangeReason();
    static void updateChangeReason(EFanWorkModelChangeReason reason);

    // Where a fan of the back board's list is shown to hosts: slot and board type, web fan number.
    static std::pair<uint16_t, ESubBoardID> GetFanSlotByFanId(uint8_t fanId);
    static uint8_t GetWebFanIdByArmFanId(uint8_t fanId);

    // The class-wide tables: lowest temperature of a level, nominal rpm and duty cycle of a level.
    static const std::map<A2F::EFanFpgaRunSpeed, float> m_fanSpeedAndTempMap;
    static const std::map<A2F::EFanFpgaRunSpeed, uint16_t> m_fanModeSpeedMap;
    static const std::map<A2F::EFanFpgaRunSpeed, A2F::EFanFpgaDutyCycle> m_fanModeAndDutyCycleMap;
    static const std::map<uint8_t, std::pair<uint16_t, ESubBoardID>> m_fanIdAndSlotMap;
    static const std::map<uint8_t, uint8_t> m_armFanIdAndwebFanIdMap;

protected:
    // Sets the reason under its mutex.
    static void forceAutomatic(EFanClientWorkMode& mode);

    bool m_valid = false;
    uint32_t m_runSpeed = 0;
    uint8_t m_fpgaMode = 0;
    A2F::EFanFpgaRunSpeed m_speedLevel = 9;
    A2F::EFanFpgaDutyCycle m_dutyCycle = 100;
    EFanClientWorkMode m_workMode = 0;
    float m_lastSetTemperature = 0.0F;

private:
    static std::mutex m_mutex;
    static EFanWorkModelChangeReason m_workModelChangeReason;
};

// What both kinds of fan add: the group, the number inside it and the connect state.
class CBoardFanBase : public CFpgaFanSimulator {
public:
    uint8_t GetFanIdx() const { return m_fanIdx; }
    EFanType GetFanType() const { return m_fanType; }
    EFanConnected IsFanConnected() const { return m_connected; }
    void SetFanConnected(EFanConnected state) { m_connected = state; }
    // Set once by the board that creates the fan.
    void setFanKey(EFanType type, uint8_t index, EFanConnected state)
    {
        m_fanType = type;
        m_fanIdx = index;
        m_connected = state;
    }

private:
    EFanType m_fanType = 0;
    uint8_t m_fanIdx = 0;
    EFanConnected m_connected = FanConnected_Yes;
};

namespace backBoardFans {
// A fan wired to the back board.
class CBackBoardFanSimulator : public CBoardFanBase {
public:
    // The automatic mode as it stands: the back board watches its own temperatures.
    bool AutoSetFanCtrlSpeed(float temperature) { return UpdateSpeedByTemperature(temperature); }
    // The fan's number in the fan tables (GetFanSlotByFanId): set on the copies the back board
    // hands to its answer.
    uint8_t GetFanListId() const { return m_listId; }
    void setFanListId(uint8_t id) { m_listId = id; }

private:
    uint8_t m_listId = 0;
};
}  // namespace backBoardFans

namespace fanBoardFans {
// A fan of a fan-control board: the automatic mode with a hysteresis on falling temperatures.
class CFanBoardFanSimulator : public CBoardFanBase {
public:
    bool UpdateFanSpeedByTemperature(float temperature);
};
}  // namespace fanBoardFans
