#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame04.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame0b.h"

#include <cstddef>
#include <string>

// The host commands of the video-output cards. None answers the request: the hosts learn the
// result from the answers the commands push.

// 040a03: sets the work mode of HDBaseT output cards. Payload: 8 bytes not read, u32 record size,
// u32 record count, then the records (each max(size, 16) bytes apart, the first min(size, 16) read:
// u16 slot, u8 board type 0xa8, the mode at byte 7).
class CHostToArmFrame040a03 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kHeaderLength = 16;
    static constexpr std::size_t kRecordReadLength = 16;
    explicit CHostToArmFrame040a03(std::string className = "CHostToArmFrame040a03");
    FrameList localProcess() override;
};

// 0b0300: sets the output timing and EDID record (272 bytes) of a video-output card, sends its bit
// width and timing, pushes its timing answer, saves it and, after a change, recomputes its screen's
// bit width from the screen's video-output cards.
class CHostToArmFrame0b0300 : public CHostToArmFrame0b {
public:
    explicit CHostToArmFrame0b0300(std::string className = "CHostToArmFrame0b0300");
    FrameList localProcess() override;
};

// 005e02: resets the display-lock counters of every (count 0xFFFF) or of the named video-output
// cards (u16 count, 6 bytes not read, then 8-byte entries of u16 slot and u8 board type), sends an
// error-code reset to each of their port chips and pushes their counters answer.
class CHostToArmFrame005e02 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kHeaderLength = 8;
    static constexpr std::size_t kEntryLength = 8;
    explicit CHostToArmFrame005e02(std::string className = "CHostToArmFrame005e02");
    FrameList localProcess() override;
};
