#pragma once

#include "core/interface/ESubBoardID.h"

#include <cstddef>
#include <cstdint>

// One request to the FPGAs as every frame builder fills it: where the output
// queue sends it, how long the link rests after it, and the FPGA frame itself
// (16-byte header, then the command body). Packed: its size is part of what
// the builders and the output side agree on.
//
// FPGA frame header (little-endian):
//   0 start byte 1, 1-2 slot, 3 frame interval (ms), 4 screen flag,
//   5 screen index, 6 board type, 7 chip index, 8-13 zero, 14-15 body length,
//   16 command, 17 sub-command, 18.. command fields.
#pragma pack(push, 1)
struct tagSA2FCmdDeal {
    static constexpr std::size_t kHeaderSize = 16;
    static constexpr std::size_t kMaxFrame = 3456;
    static constexpr uint32_t kControlTypeUnknown = 0xFFFFFFFF;
    // Frame byte offsets.
    static constexpr std::size_t kOffsetSlot = 1;
    static constexpr std::size_t kOffsetInterval = 3;
    static constexpr std::size_t kOffsetScreenFlag = 4;
    static constexpr std::size_t kOffsetScreenIdx = 5;
    static constexpr std::size_t kOffsetBoardType = 6;
    static constexpr std::size_t kOffsetChipIdx = 7;
    static constexpr std::size_t kOffsetBodyLength = 14;
    static constexpr std::size_t kOffsetCommand = 16;
    static constexpr std::size_t kOffsetSubCommand = 17;

    uint16_t slot;              // output queue's slot; the same as header bytes 1-2
    uint8_t boardType;          // ESubBoardID; the same as header byte 6
    uint8_t chipIdx;            // chip whose bandwidth the frame uses (main and back board only)
    uint8_t reserved0;          // 0
    uint32_t interval;          // microseconds the output thread rests after the frame
    uint32_t previousInterval;  // microseconds; 0
    uint32_t reserved1;         // 0
    uint32_t priority;          // 1
    uint32_t ctlType;           // EFrameControlType; kControlTypeUnknown for FPGA frames
    uint16_t frameLength;       // header + body bytes used in `frame`
    uint32_t sendFlag;          // 1
    uint8_t frame[kMaxFrame];

    // A request as every builder starts it: all zero but priority 1, control
    // type unknown and send flag 1.
    static tagSA2FCmdDeal make();

    // Fills the frame header and the fields that repeat it: start byte 1,
    // slot, interval, screen, board type and chip index, body length, command
    // and sub-command; interval = intervalMs x 1000 and frame length = body
    // length + 16. The body (from byte 18) is the builder's.
    void setHeader(uint16_t toSlot, ESubBoardID toBoardType, uint8_t toChipIdx, uint16_t bodyLength, uint8_t command,
                   uint8_t subCommand, uint8_t intervalMs = 1, bool screenFlag = false, uint8_t screenIdx = 0);

    // Little-endian stores into the frame; ignored past its end.
    void putU8(std::size_t offset, uint8_t value);
    void putU16(std::size_t offset, uint16_t value);
    uint16_t getU16(std::size_t offset) const;
};
#pragma pack(pop)

static_assert(sizeof(tagSA2FCmdDeal) == 3487, "the request record is 3487 bytes");
