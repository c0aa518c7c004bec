#pragma once

#include <cstddef>
#include <cstdint>

struct SFrameWrapper;

// Layout of the 16-byte header that starts every FPGA answer frame, and
// bounds-checked little-endian access to the frame's bytes. Every reader
// returns 0 for bytes the frame does not hold.
class CFpgaFrameHeader {
public:
    static constexpr std::size_t kOffsetSlot = 1;         // u16
    static constexpr std::size_t kOffsetBoardType = 6;    // u8, ESubBoardID
    static constexpr std::size_t kOffsetChipIdx = 7;      // u8
    static constexpr std::size_t kOffsetLength = 14;      // u16, bytes behind the header
    static constexpr std::size_t kOffsetCommand = 16;     // u8
    static constexpr std::size_t kOffsetSubCommand = 17;  // u8

    static constexpr std::size_t kHeaderLength = 16;

    static uint8_t u8(const SFrameWrapper& frame, std::size_t offset);
    static uint16_t u16(const SFrameWrapper& frame, std::size_t offset);

    static uint16_t slot(const SFrameWrapper& frame) { return u16(frame, kOffsetSlot); }
    static uint8_t boardType(const SFrameWrapper& frame) { return u8(frame, kOffsetBoardType); }
    static uint8_t chipIdx(const SFrameWrapper& frame) { return u8(frame, kOffsetChipIdx); }
    static uint8_t command(const SFrameWrapper& frame) { return u8(frame, kOffsetCommand); }
    static uint8_t subCommand(const SFrameWrapper& frame) { return u8(frame, kOffsetSubCommand); }

    // Writes `value` at `offset` when the frame holds both bytes; false otherwise.
    static bool putU16(SFrameWrapper& frame, std::size_t offset, uint16_t value);
};
