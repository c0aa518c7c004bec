#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame04.h"

#include <cstdint>
#include <string>

// Command 0x0404/0x00: the EDID one input port presents. Payload (272 bytes): u16 slot, board
// type, board index and port type (kept in the signal source), port index, then the EDID record:
// u16 rate, width, height, flag word (bit 11 is cleared), a carried word and the 256 EDID bytes.
//
// The port goes off while its source follows the new EDID and comes back on when the signal shows
// the new size, or after the settle time (CInputSignalSettle: one wait per port, the newest
// decides); the screens that show it then get their layers and input video again. The card file
// is written at once. No answer frame.
class CHostToArmFrame040400 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kPayloadLength = 272;
    static constexpr std::size_t kEdidOffset = 6;
    static constexpr uint16_t kClearedFlagBits = 0x0800;

    explicit CHostToArmFrame040400(std::string className);
    ~CHostToArmFrame040400() override;
    FrameList localProcess() override;
};
