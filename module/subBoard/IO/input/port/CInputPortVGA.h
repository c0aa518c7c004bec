#pragma once

#include "module/subBoard/IO/input/port/CInputPortSimulator.h"

#include <cstdint>
#include <shared_mutex>

namespace F2A {
// Phase adjustment of one VGA input: the six adjustment bytes, then two that are
// carried with the record (neither compared nor saved).
#pragma pack(push, 1)
struct SF2APhaseAdjust {
    uint8_t type = 0;
    uint8_t rowPos = 0;
    uint8_t rowOffset = 0;
    uint8_t colPos = 0;
    uint8_t colOffset = 0;
    uint8_t phase = 0;
    uint8_t reserved[2] = {};
};
#pragma pack(pop)
static_assert(sizeof(SF2APhaseAdjust) == 8);
}  // namespace F2A

// The input port of the VGA/CVBS cards (port type 19): an input port that also
// keeps the phase adjustment of its analogue input, which the card reports, the
// host changes, the frame builders send and the card file keeps
// ("videoPhaseAdjust").
class CInputPortVGA : public CInputPortSimulator {
public:
    using CInputPortSimulator::CInputPortSimulator;

    std::string name() override { return "CInputPortVGA"; }
    using CInputPortSimulator::paramToJson;
    // The input port's keys, then "videoPhaseAdjust".
    bool paramToJson(nlohmann::json& json) override;
    // The input port's keys, then "videoPhaseAdjust" when present: a key that is missing or holds
    // no number gives 0. True.
    bool loadParamFromJson(const nlohmann::json& json) override;

    // Copies the stored adjustment; true.
    bool getPhaseAdjustInfo(F2A::SF2APhaseAdjust& info) const;
    // Stores all eight bytes when any of the first six differs; true then.
    bool setPhaseAdjustInfo(const F2A::SF2APhaseAdjust& info);

private:
    mutable std::shared_mutex m_phaseLock;
    F2A::SF2APhaseAdjust m_phase;
};
