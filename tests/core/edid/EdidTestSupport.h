#pragma once

#include "core/edid/EDID.h"
#include "core/edid/videoTimingMatcher.h"

#include <cstdint>

namespace edid_test {

inline EVideoPortType port(uint8_t value)
{
    return static_cast<EVideoPortType>(value);
}

// An input port's requested format: size, frame rate x 100 and flags.
inline tagSVibVideoEDID recordOf(uint16_t width, uint16_t height, uint16_t freq, uint16_t flag)
{
    tagSVibVideoEDID record;
    record.width = width;
    record.height = height;
    record.freq = freq;
    record.flag = flag;
    return record;
}

}  // namespace edid_test
