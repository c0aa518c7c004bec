#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SFrameWrapper;

// Layout of the host frame header and bounds-checked little-endian access to
// its bytes. Every reader returns 0 for bytes the frame does not hold.
class CHostFrameHeader {
public:
    static constexpr std::size_t kOffsetCommand = 0;      // u16 command word
    static constexpr std::size_t kOffsetSubCommand = 2;   // u8
    static constexpr std::size_t kOffsetLength = 3;       // u16 total length, header included
    static constexpr std::size_t kOffsetUnitIndex = 5;    // u16
    static constexpr std::size_t kOffsetTargetIndex = 7;  // u16, 0xFFFF every unit
    static constexpr std::size_t kOffsetFlags = 9;        // u8
    static constexpr std::size_t kOffsetEncoding = 10;    // u8, bit 0 set: UTF-8 texts
    static constexpr std::size_t kOffsetSequence = 12;    // u16
    static constexpr std::size_t kOffsetUnitBitmap = 16;  // 32 bytes when kFlagUnitBitmap

    static constexpr uint16_t kHeaderLength = 16;
    static constexpr uint16_t kHeaderLengthWithBitmap = 48;
    static constexpr std::size_t kUnitBitmapLength = 32;

    static constexpr uint8_t kFlagUnitBitmap = 0x01;
    static constexpr uint8_t kFlagAnswerWanted = 0x04;
    static constexpr uint8_t kFlagEnciphered = 0x08;
    static constexpr uint8_t kFlagLargeAnswer = 0x40;
    static constexpr uint8_t kFlagMultiPacket = 0x80;

    static constexpr uint16_t kTargetEveryUnit = 0xFFFF;

    static uint8_t u8(const SFrameWrapper& frame, std::size_t offset);
    static uint16_t u16(const SFrameWrapper& frame, std::size_t offset);
    static uint32_t u32(const SFrameWrapper& frame, std::size_t offset);

    static uint8_t flags(const SFrameWrapper& frame) { return u8(frame, kOffsetFlags); }
    // 16, or 48 when the unit bitmap is present.
    static uint16_t headerLength(const SFrameWrapper& frame);
    // Six lower-case hexadecimal digits: command word high byte, low byte, sub-command.
    static void commandDigits(const SFrameWrapper& frame, char (&text)[7]);

    static void putU16(uint8_t* at, uint16_t value);
    static void putU32(uint8_t* at, uint32_t value);

    // The bytes of the standard answer 0x00EF to request `sn` of command `cmd` and `subCmd`: 36
    // bytes, or 24 + the data when it is longer than 12 bytes (the caller bounds it).
    static std::vector<uint8_t> standardAnswer(uint16_t sn, uint16_t cmd, uint8_t subCmd, bool flag, uint32_t value,
                                               uint16_t status, const uint8_t* data, std::size_t dataLength);
};
