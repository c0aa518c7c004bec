/*
 * Builds the fixed-size request record that carries one FPGA frame. make() clears the record,
 * setHeader() then writes the routing values both into the frame bytes and into the record's own
 * fields, and the bounded put and get helpers handle the body. make() has to come first, because
 * bytes that no builder writes are sent as it left them.
 */
#include "module/toFpgaFrame/tagSA2FCmdDeal.h"

#include <cstring>

tagSA2FCmdDeal tagSA2FCmdDeal::make()
{
    tagSA2FCmdDeal cmd;
    std::memset(&cmd, 0, sizeof(cmd));
    cmd.priority = 1;
    cmd.ctlType = kControlTypeUnknown;
    cmd.sendFlag = 1;
    return cmd;
}

void tagSA2FCmdDeal::setHeader(uint16_t toSlot, ESubBoardID toBoardType, uint8_t toChipIdx, uint16_t bodyLength,
                               uint8_t command, uint8_t subCommand, uint8_t intervalMs, bool screenFlag,
                               uint8_t screenIdx)
{
    frame[0] = 1;
    putU16(kOffsetSlot, toSlot);
    frame[kOffsetInterval] = intervalMs;
    frame[kOffsetScreenFlag] = screenFlag ? 1 : 0;
    frame[kOffsetScreenIdx] = screenIdx;
    frame[kOffsetBoardType] = static_cast<uint8_t>(toBoardType);
    frame[kOffsetChipIdx] = toChipIdx;
    putU16(kOffsetBodyLength, bodyLength);
    frame[kOffsetCommand] = command;
    frame[kOffsetSubCommand] = subCommand;
    slot = toSlot;
    boardType = static_cast<uint8_t>(toBoardType);
    chipIdx = toChipIdx;
    interval = uint32_t(intervalMs) * 1000u;
    // Counts the 16 header bytes too: a 144-byte body gives 160.
    frameLength = static_cast<uint16_t>(bodyLength + kHeaderSize);
}

void tagSA2FCmdDeal::putU8(std::size_t offset, uint8_t value)
{
    if (offset < kMaxFrame) {
        frame[offset] = value;
    }
}

void tagSA2FCmdDeal::putU16(std::size_t offset, uint16_t value)
{
    // The last offset accepted is 3454, so a value is written whole or not at all.
    if (offset + 2 <= kMaxFrame) {
        frame[offset] = static_cast<uint8_t>(value & 0xFF);
        frame[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
}

uint16_t tagSA2FCmdDeal::getU16(std::size_t offset) const
{
    if (offset + 2 > kMaxFrame) {
        return 0;
    }
    return static_cast<uint16_t>(frame[offset] | (frame[offset + 1] << 8));
}
