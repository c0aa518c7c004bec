#pragma once

#include <cstdint>

// The part of a port's picture that is taken: whether it is clipped, and the rectangle.
struct tagSVibVideoClip {
    uint8_t clipFlag = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;

    bool operator==(const tagSVibVideoClip&) const = default;
};
