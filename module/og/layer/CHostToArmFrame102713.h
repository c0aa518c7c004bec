#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <array>
#include <cstdint>
#include <string>

namespace H2A::OG::Layer {
// One item of the aspect-ratio command (20 bytes, little-endian): u32 layer id or position at 0,
// the ratio byte at 8 (bit 0: keep the aspect ratio), u32 width at 12 and height at 16.
struct SSetAspectRatioData {
    std::array<uint8_t, 20> bytes;
};
}  // namespace H2A::OG::Layer

// Command 0x1027/0x13: sets the aspect-ratio flag and the aspect ratio of several layers. The
// items must be exactly 20 bytes and all in the payload, otherwise nothing is done.
// No answer frame: the hosts learn the result from the pushes.
class CHostToArmFrame102713 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame102713(std::string className);

    FrameList localProcess() override;
};
