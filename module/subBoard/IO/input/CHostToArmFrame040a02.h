#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame04.h"

// Command 0x040a/0x02: sets the work mode of HDBaseT input cards. Payload: 8
// bytes not read, u32 element size, u32 element count, then one element per
// card, each taking max(element size, 16) bytes, of which at most 16 are read:
// u16 slot, u8 board type (0x36), and the mode at byte 7. No answer frame: the
// hosts learn the result from the cards' pushes.
class CHostToArmFrame040a02 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kElementsOffset = 16;
    static constexpr std::size_t kElementRead = 16;

    explicit CHostToArmFrame040a02(std::string className);

    FrameList localProcess() override;
};
