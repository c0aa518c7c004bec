/*
 * Reads and writes frame bytes through bounds checks, low byte first.
 */
#include "core/vprotocal/fta_frame/CFpgaFrameHeader.h"

#include "core/interface/SFrameWrapper.h"

uint8_t CFpgaFrameHeader::u8(const SFrameWrapper& frame, std::size_t offset)
{
    return (frame.data && offset < frame.bufferSize) ? frame.data[offset] : 0;
}

// Bytes 0x34, 0x12 give 0x1234; if the frame ends after the first, the missing high byte counts as
// 0.
uint16_t CFpgaFrameHeader::u16(const SFrameWrapper& frame, std::size_t offset)
{
    return static_cast<uint16_t>(u8(frame, offset) | (u8(frame, offset + 1) << 8));
}

bool CFpgaFrameHeader::putU16(SFrameWrapper& frame, std::size_t offset, uint16_t value)
{
    // The size test comes first so that the subtraction cannot pass below zero; 16 bytes allow
    // offsets up to 14.
    if (!frame.data || frame.bufferSize < 2 || offset > frame.bufferSize - 2) {
        return false;
    }
    frame.data[offset] = static_cast<uint8_t>(value);
    frame.data[offset + 1] = static_cast<uint8_t>(value >> 8);
    return true;
}
