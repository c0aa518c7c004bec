#pragma once

#include "platform/graphics/CRgbaBitmap.h"

#include <cstdint>
#include <vector>

// Baseline JPEG of a bitmap: YCbCr with chroma subsampled 2x2 (4:2:0), the
// alpha byte ignored (the stored, premultiplied colour is what gets encoded).
class CJpegCompressor {
public:
    static constexpr int kBestQuality = 100;

    // Replaces `out` with the encoded file. False for an empty bitmap, a quality
    // outside 1..100 or a libjpeg failure; `out` is then left as it was.
    static bool compress(const CRgbaBitmap& bitmap, int quality, std::vector<std::uint8_t>& out);
};
