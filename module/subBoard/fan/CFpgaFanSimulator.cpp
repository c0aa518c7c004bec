/*
 * Turns a host work mode or a temperature into the speed level, duty cycle and FPGA mode that a
 * fan is driven with. A fixed mode is applied as soon as it is set, while mode 0 leaves the old
 * values until the next temperature arrives. A high temperature can push a fixed mode back to
 * automatic, and the reason for that is one mutex-guarded value shared by the whole class. Fans of
 * a fan-control board pass through a hysteresis before the common lookup. Two further tables
 * translate fan numbers for display to hosts.
 */
#include "module/subBoard/fan/CFpgaFanSimulator.h"

#include <spdlog/spdlog.h>

#include <cmath>

std::mutex CFpgaFanSimulator::m_mutex;
EFanWorkModelChangeReason CFpgaFanSimulator::m_workModelChangeReason = FanWorkModelChange_Initial;

// Thresholds must rise together with the levels, because the lookup walks from the highest level
// down and stops at the first threshold reached.
const std::map<A2F::EFanFpgaRunSpeed, float> CFpgaFanSimulator::m_fanSpeedAndTempMap = {
    {2, -100.0F}, {3, 50.0F}, {4, 60.0F}, {5, 68.0F}, {6, 75.0F}, {7, 80.0F}, {8, 85.0F}, {9, 90.0F}};

const std::map<A2F::EFanFpgaRunSpeed, uint16_t> CFpgaFanSimulator::m_fanModeSpeedMap = {
    {2, 1250}, {3, 1900}, {4, 2300}, {5, 2600}, {6, 3200}, {7, 3800}, {8, 4200}, {9, 4500}};

const std::map<A2F::EFanFpgaRunSpeed, A2F::EFanFpgaDutyCycle> CFpgaFanSimulator::m_fanModeAndDutyCycleMap = {
    {2, 7}, {3, 28}, {4, 37}, {5, 45}, {6, 58}, {7, 76}, {8, 88}, {9, 100}};

// Number 7 is missing here and in the web number table below, so both lookups take their fallback
// for it.
const std::map<uint8_t, std::pair<uint16_t, ESubBoardID>> CFpgaFanSimulator::m_fanIdAndSlotMap = {
    {1, {8192, Board_FanControl}}, {2, {8192, Board_FanControl}}, {3, {8192, Board_FanControl}},
    {4, {241, Board_Back}},        {5, {241, Board_Back}},        {6, {8193, Board_FanControl}},
    {8, {8193, Board_FanControl}}, {9, {8193, Board_FanControl}}, {10, {8193, Board_FanControl}},
    {11, {8193, Board_FanControl}}};

// Web numbers restart at 0 for each slot of the table above: fan 9 is shown as number 2 of slot
// 8193.
const std::map<uint8_t, uint8_t> CFpgaFanSimulator::m_armFanIdAndwebFanIdMap = {
    {1, 0}, {2, 1}, {3, 2}, {4, 0}, {5, 1}, {6, 0}, {8, 1}, {9, 2}, {10, 3}, {11, 4}};

namespace {
constexpr float kFixedModeOneLimit = 68.0F;
constexpr float kFixedModesLimit = 100.0F;
constexpr float kFallingHysteresis = 5.0F;
constexpr A2F::EFanFpgaRunSpeed kMaxLevel = 9;
constexpr A2F::EFanFpgaDutyCycle kMaxDuty = 100;
}  // namespace

bool CFpgaFanSimulator::SetFanWorkMode(EFanClientWorkMode mode)
{
    // The mode is stored even when it is unknown. Being non-zero, it then keeps the temperature
    // from changing the fan.
    m_workMode = mode;
    return mode == 0 ? true : SpecifySetFanCtrlSpeed(mode);
}

bool CFpgaFanSimulator::SpecifySetFanCtrlSpeed(EFanClientWorkMode mode)
{
    // These levels and duty cycles must agree with the class-wide duty table: mode 2 gives level 6
    // and 58 percent in both.
    static const std::map<EFanClientWorkMode, A2F::EFanFpgaRunSpeed> kModeLevel = {{1, 3}, {2, 6}, {3, 9}};
    static const std::map<A2F::EFanFpgaRunSpeed, A2F::EFanFpgaDutyCycle> kLevelDuty = {{3, 28}, {6, 58}, {9, 100}};
    const auto level = kModeLevel.find(mode);
    m_fpgaMode = 0;
    if (level == kModeLevel.end()) {
        spdlog::error("CFanCtrlBoardSimulator::SetSingleFanCtrlInfo cannot recognize fan work type {}", mode);
        m_speedLevel = kMaxLevel;
        m_dutyCycle = kMaxDuty;
        return false;
    }
    m_speedLevel = level->second;
    m_dutyCycle = kLevelDuty.at(level->second);
    // Starting again from 0 makes the next temperature above zero count as rising, so a later
    // return to automatic is not held back by an old value.
    m_lastSetTemperature = 0.0F;
    return true;
}

void CFpgaFanSimulator::forceAutomatic(EFanClientWorkMode& mode)
{
    // Only the mode changes here. The caller carries on into the automatic path, which picks the
    // new level in the same call.
    mode = 0;
    updateChangeReason(FanWorkModelChange_Temperature);
}

bool CFpgaFanSimulator::UpdateSpeedByTemperature(float t)
{
    // Mode 1 gives way from 68 °C on, mode 2 only above 100 °C, and mode 3 is never overridden
    // because it already runs at the top level.
    if (t >= kFixedModeOneLimit && m_workMode == 1) {
        forceAutomatic(m_workMode);
    }
    if (t > kFixedModesLimit && (m_workMode == 1 || m_workMode == 2)) {
        forceAutomatic(m_workMode);
    }
    if (m_workMode != 0) {
        return false;
    }
    const A2F::EFanFpgaRunSpeed* found = nullptr;
    for (auto it = m_fanSpeedAndTempMap.rbegin(); it != m_fanSpeedAndTempMap.rend(); ++it) {
        // Example: 72 °C fails 90, 85, 80 and 75, then meets 68, giving level 5 and duty cycle 45.
        // Without the NaN test, NaN would match level 9 at once, since comparing with it is always
        // false, and would skip the error path below.
        if (!std::isnan(t) && !(it->second > t)) {
            found = &it->first;
            break;
        }
    }
    // Reached for NaN and for values below -100, such as the -1000 that stands for no reading:
    // with no usable temperature the fan runs at full speed.
    if (found == nullptr) {
        m_fpgaMode = 1;
        m_speedLevel = kMaxLevel;
        m_dutyCycle = kMaxDuty;
        spdlog::error("fan match speed by temperature {} failed, reset max speed!!!", t);
        return true;
    }
    const A2F::EFanFpgaRunSpeed level = *found;
    // An unchanged level reports false, so callers can tell that there is nothing new to apply.
    if (level == m_speedLevel) {
        return false;
    }
    if (m_fanModeSpeedMap.find(level) == m_fanModeSpeedMap.end()) {
        spdlog::error("fanModeSpeedMap find {} failed", level);
        return false;
    }
    m_fpgaMode = 0;
    m_speedLevel = level;
    if (const auto duty = m_fanModeAndDutyCycleMap.find(level); duty != m_fanModeAndDutyCycleMap.end()) {
        m_dutyCycle = duty->second;
    }
    return true;
}

EFanWorkModelChangeReason CFpgaFanSimulator::getFanWorkModelChangeReason()
{
    std::lock_guard lock(m_mutex);
    return m_workModelChangeReason;
}

void CFpgaFanSimulator::updateChangeReason(EFanWorkModelChangeReason reason)
{
    std::lock_guard lock(m_mutex);
    m_workModelChangeReason = reason;
}

std::pair<uint16_t, ESubBoardID> CFpgaFanSimulator::GetFanSlotByFanId(uint8_t fanId)
{
    const auto it = m_fanIdAndSlotMap.find(fanId);
    if (it == m_fanIdAndSlotMap.end()) {
        // The back board's own fans (its switch-board fan is number 0) are not in the table: they
        // are shown under the back board, as designed, at every fan answer.
        spdlog::info("fanId {} slot map not found, fallback to backboard slot", fanId);
        // An unknown number still gets a place to be shown, while the web number lookup below
        // answers 255, which no table entry uses.
        return {241, Board_Back};
    }
    return it->second;
}

uint8_t CFpgaFanSimulator::GetWebFanIdByArmFanId(uint8_t fanId)
{
    const auto it = m_armFanIdAndwebFanIdMap.find(fanId);
    if (it == m_armFanIdAndwebFanIdMap.end()) {
        spdlog::info("fanId {} slot map not found, fallback to backboard slot", fanId);
        return 255;
    }
    return it->second;
}

namespace fanBoardFans {

bool CFanBoardFanSimulator::UpdateFanSpeedByTemperature(float t)
{
    // This check comes before the mode test so that an overheated fan goes on as automatic. The 68
    // °C limit of mode 1 lies behind that test, so through this method mode 1 holds up to 100 °C.
    if (t > kFixedModesLimit && (m_workMode == 1 || m_workMode == 2)) {
        forceAutomatic(m_workMode);
    }
    if (m_workMode != 0) {
        return false;
    }
    // A rising temperature is followed at once, a falling one only once it dropped far enough.
    const float last = m_lastSetTemperature;
    // With 76 °C as the last value, 72 is ignored (4 below) and 70 is passed on (6 below). NaN
    // fails both comparisons and leaves the fan as it is.
    if (!(last < t || last - t > kFallingHysteresis)) {
        return false;
    }
    if (!UpdateSpeedByTemperature(t)) {
        return false;
    }
    // The reference moves only when the lookup set something. Small steps inside one level
    // therefore add up against the old value instead of shifting it.
    m_lastSetTemperature = t;
    spdlog::info("fanIdx {} set auto fan speed {} m_lastSetTemperature {} new temp {}", GetFanIdx(), m_speedLevel,
                 m_lastSetTemperature, t);
    return true;
}

}  // namespace fanBoardFans
