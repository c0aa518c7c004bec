#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <array>
#include <cstdint>
#include <string>

namespace H2A::OG::Layer::SSetHeader {
// One item of the source command (48 bytes, little-endian): u32 layer id at 0, source type at 8,
// u32 IP camera id at 12 and joint id at 16, u32 input id at 28 and bind id at 32, u16 slot at 36,
// board type, board index, video type and video index at 38-41, u32 clip id at 44.
struct SSetVideo {
    std::array<uint8_t, 48> bytes;
};
}  // namespace H2A::OG::Layer::SSetHeader

// Command 0x1027/0x15: gives several layers of a screen new video sources. The items must be
// exactly 48 bytes and all in the payload, otherwise nothing is done.
// No answer frame: the hosts learn the result from the pushes.
class CHostToArmFrame102715 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame102715(std::string className);

    FrameList localProcess() override;
};
