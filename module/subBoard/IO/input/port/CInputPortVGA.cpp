/*
 * Adds a stored phase adjustment to the settings an input port already saves and loads. Saving and
 * loading both go through getPhaseAdjustInfo and setPhaseAdjustInfo, so m_phaseLock is taken in
 * those two places and is not held while JSON is handled.
 */
#include "module/subBoard/IO/input/port/CInputPortVGA.h"

#include "module/subBoard/IO/input/port/SPortJson.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <mutex>

namespace {
constexpr const char* kPhaseKey = "videoPhaseAdjust";
// The first six bytes are the adjustment; the last two carry nothing that counts as a change.
constexpr std::size_t kCompared = 6;
}  // namespace

bool CInputPortVGA::getPhaseAdjustInfo(F2A::SF2APhaseAdjust& info) const
{
    std::shared_lock lock(m_phaseLock);
    info = m_phase;
    return true;
}

bool CInputPortVGA::setPhaseAdjustInfo(const F2A::SF2APhaseAdjust& info)
{
    // The exclusive lock spans both the comparison and the store, so no other writer can slip in
    // between them.
    std::unique_lock lock(m_phaseLock);
    if (std::memcmp(&m_phase, &info, kCompared) == 0) {
        return false;
    }
    // Logged before the store, while m_phase still holds the old values; the mask on type affects
    // only the log.
    spdlog::info("modifyvga setvga type={} m_type={} row = {} m_row ={} col = {} m_col ={} phase = {} m_phase ={}",
                 info.type & 0x01, m_phase.type & 0x01, info.rowPos, m_phase.rowPos, info.colPos, m_phase.colPos,
                 info.phase, m_phase.phase);
    m_phase = info;
    return true;
}

bool CInputPortVGA::paramToJson(nlohmann::json& json)
{
    CInputPortSimulator::paramToJson(json);
    F2A::SF2APhaseAdjust phase;
    getPhaseAdjustInfo(phase);
    json[kPhaseKey] = {{"type", phase.type},     {"rowPos", phase.rowPos},       {"rowOffset", phase.rowOffset},
                       {"colPos", phase.colPos}, {"colOffset", phase.colOffset}, {"phase", phase.phase}};
    return true;
}

bool CInputPortVGA::loadParamFromJson(const nlohmann::json& json)
{
    CInputPortSimulator::loadParamFromJson(json);
    // Without a saved object the current adjustment stays as it is. Inside one, numbers keep their
    // low byte: a rowPos of 300 loads as 44.
    const nlohmann::json* saved = json.is_object() ? portjson::child(json, kPhaseKey) : nullptr;
    if (saved == nullptr) {
        return true;
    }
    F2A::SF2APhaseAdjust phase;
    phase.type = portjson::numberOr<uint8_t>(*saved, "type", 0);
    phase.rowPos = portjson::numberOr<uint8_t>(*saved, "rowPos", 0);
    phase.rowOffset = portjson::numberOr<uint8_t>(*saved, "rowOffset", 0);
    phase.colPos = portjson::numberOr<uint8_t>(*saved, "colPos", 0);
    phase.colOffset = portjson::numberOr<uint8_t>(*saved, "colOffset", 0);
    phase.phase = portjson::numberOr<uint8_t>(*saved, "phase", 0);
    setPhaseAdjustInfo(phase);
    return true;
}
