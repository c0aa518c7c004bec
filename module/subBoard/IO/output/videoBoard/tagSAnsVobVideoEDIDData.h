#pragma once

#include "core/edid/EDID.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The output EDID record of a video output card (272 bytes): the card's key, then its timing and
// EDID record (frame rate in hundredths of a hertz, width, height, flag bits whose low two bits give
// the output bit width, and the 256 EDID bytes). A new card outputs 1920 x 1080 at 60 Hz.
#pragma pack(push, 1)
struct tagSAnsVobVideoEDIDData {
    static constexpr std::size_t kSize = 272;
    static constexpr std::size_t kDataOffset = 16;
    static constexpr std::size_t kDataSize = 256;

    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    uint8_t reserved[2] = {};
    tagSVibVideoEDID edid{6000, 1920, 1080, 0x0200, {}, {}};

    // The record from the first `length` bytes of `bytes` (little-endian); the rest reads as zero.
    static tagSAnsVobVideoEDIDData fromBytes(const uint8_t* bytes, std::size_t length)
    {
        uint8_t whole[kSize] = {};
        if (bytes != nullptr) {
            std::memcpy(whole, bytes, std::min(length, kSize));
        }
        const auto u16 = [&](std::size_t at) { return static_cast<uint16_t>(whole[at] | (whole[at + 1] << 8)); };
        tagSAnsVobVideoEDIDData r;
        r.slot = u16(0);
        r.boardType = whole[2];
        r.boardIdx = whole[3];
        r.reserved[0] = whole[4];
        r.reserved[1] = whole[5];
        r.edid.freq = u16(6);
        r.edid.width = u16(8);
        r.edid.height = u16(10);
        r.edid.flag = u16(12);
        r.edid.reserved[0] = whole[14];
        r.edid.reserved[1] = whole[15];
        std::memcpy(r.edid.data, whole + kDataOffset, kDataSize);
        return r;
    }
};
#pragma pack(pop)

static_assert(sizeof(tagSAnsVobVideoEDIDData) == tagSAnsVobVideoEDIDData::kSize, "the output EDID record is 272 bytes");
