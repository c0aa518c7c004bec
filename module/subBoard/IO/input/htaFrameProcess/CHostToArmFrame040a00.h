#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame04.h"

#include <cstdint>
#include <string>

// Command 0x040a/0x00: the phase adjustment of one VGA input port. Payload (20 bytes): u16 slot,
// board type, port type (logged), port index, isAdjustNow at 7, then the adjust type at 8 and,
// at 9, 11, 13, 15 and 17, row position, row offset, column position, column offset and phase.
// Values out of range are limited, never refused; a changed record is saved and pushed as answer
// 0x002b. No answer frame.
class CHostToArmFrame040a00 : public CHostToArmFrame04 {
public:
    // 1: send the adjustment to the card now; anything else only stores it.
    enum EAdjustNow : uint8_t { AdjustNow_Send = 1 };

    static constexpr std::size_t kPayloadLength = 20;
    static constexpr uint8_t kMaxPos = 50;
    static constexpr uint8_t kMaxOffset = 25;
    static constexpr uint8_t kMaxPhase = 63;

    explicit CHostToArmFrame040a00(std::string className);
    ~CHostToArmFrame040a00() override;
    FrameList localProcess() override;
};
