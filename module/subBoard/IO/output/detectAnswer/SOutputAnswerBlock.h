#pragma once

#include "core/interface/CAbsDetect.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// What the output-card answers share: the block header (magic, answer id, block length, then the
// answer's own bytes) and records placed only where the answer buffer has room. A record that does
// not fit is refused with the buffer's assertion line, and the header then describes only what
// was written.
struct SOutputAnswerBlock {
    static constexpr uint32_t kMagic = 0xABABABAB;
    static constexpr std::size_t kHeaderLength = 32;

    // Zeroes a header of `length` bytes and writes magic and id; false when it does not fit.
    static bool begin(CAbsDetect& answer, uint16_t answerId, std::size_t length = kHeaderLength)
    {
        return reserve(answer, 0, length) && answer.putU32(0, kMagic) && answer.putU16(4, answerId) &&
               answer.putU16(6, static_cast<uint16_t>(length));
    }
    // Zeroes `size` bytes at `offset`; false when they do not fit.
    static bool reserve(CAbsDetect& answer, std::size_t offset, std::size_t size)
    {
        uint8_t* at = answer.safeGetCastData(offset, size);
        if (at == nullptr) {
            return false;
        }
        std::memset(at, 0, size);
        return true;
    }
    // Writes the block length; returns it.
    static uint32_t end(CAbsDetect& answer, std::size_t length)
    {
        answer.putU16(6, static_cast<uint16_t>(length));
        return static_cast<uint32_t>(length);
    }
};
