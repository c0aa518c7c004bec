#pragma once

#include <cstdint>

// A rectangle: position and size, each of its own type.
template <class X, class Y, class W, class H>
struct SDRect {
    X x{};
    Y y{};
    W width{};
    H height{};

    bool empty() const { return width == 0 || height == 0; }
    friend bool operator==(const SDRect&, const SDRect&) = default;
};

// A rectangle on a screen's canvas: signed position, unsigned size.
using SCanvasRect = SDRect<int32_t, int32_t, uint32_t, uint32_t>;
// A rectangle as the FPGAs are told it.
using SFpgaRect = SDRect<uint32_t, uint32_t, uint32_t, uint32_t>;
