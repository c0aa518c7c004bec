#pragma once

#include "core/edid/EDID.h"

#include <cstdint>

// The output EDID record of a video output card (272 bytes): the card's key,
// then its EDID and timing record. A new card outputs 1920 x 1080 at 60 Hz.
#pragma pack(push, 1)
struct tagSAnsVobVideoEDIDData {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    uint8_t reserved[2] = {};
    tagSVibVideoEDID edid{6000, 1920, 1080, 0x0200, {}, {}};
};
#pragma pack(pop)

static_assert(sizeof(tagSAnsVobVideoEDIDData) == 272, "the output EDID record is 272 bytes");
