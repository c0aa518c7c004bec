#pragma once

// A rectangle with its own type per field: position (x, y) and size (width, height).
template <class X, class Y, class W, class H>
struct _SDRect {
    X x{};
    Y y{};
    W width{};
    H height{};

    bool operator==(const _SDRect&) const = default;
};
