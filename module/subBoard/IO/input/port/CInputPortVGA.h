#pragma once

// STAND-IN until the VGA port's own settings land (its keys in the card file
// and the host's VGA adjust command): the VGA input port reduced to the phase
// adjustment that its decoder chip reports and that the card pushes to the hosts.

#include "module/subBoard/IO/input/port/CInputPortSimulator.h"

#include <cstdint>
#include <shared_mutex>

namespace F2A {
// Phase adjustment of one VGA input; bit 0 of `type` set means the values are
// fixed by the host and not followed from the decoder.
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

class CInputPortVGA : public CInputPortSimulator {
public:
    using CInputPortSimulator::CInputPortSimulator;

    std::string name() override { return "CInputPortVGA"; }
    // Copies the stored adjustment; true.
    bool getPhaseAdjustInfo(F2A::SF2APhaseAdjust& info) const;
    // Stores all eight bytes when any of the first six differs; true then.
    bool setPhaseAdjustInfo(const F2A::SF2APhaseAdjust& info);

private:
    mutable std::shared_mutex m_phaseLock;
    F2A::SF2APhaseAdjust m_phase;
};
