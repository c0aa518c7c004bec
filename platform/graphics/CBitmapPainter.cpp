/*
 * Draws by walking the target's pixels, not the source's: the destination rectangle is reduced to
 * the pixels whose centres it covers, then each looks up one source pixel and blends it in. Empty
 * or non-finite rectangles draw nothing.
 */
#include "platform/graphics/CBitmapPainter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// First and one-past-last pixel whose centre lies in [from, to), clipped to [0, limit).
void coveredSpan(double from, double to, int limit, int& first, int& end)
{
    // Pixel p has its centre at p + 0.5, so [0.5, 2.5) gives 0 and 2: pixels 0 and 1.
    const double lo = std::ceil(from - 0.5);
    const double hi = std::ceil(to - 0.5);
    // Clamped while still a double, because casting a value beyond int's range is undefined.
    first = static_cast<int>(std::clamp(lo, 0.0, static_cast<double>(limit)));
    end = static_cast<int>(std::clamp(hi, 0.0, static_cast<double>(limit)));
}

void blendOver(std::uint8_t* dst, const std::uint8_t* src)
{
    const unsigned alpha = src[3];
    if (alpha == 0xFF) {
        std::copy(src, src + CRgbaBitmap::kBytesPerPixel, dst);
        return;
    }
    const unsigned keep = 0xFF - alpha;
    for (int c = 0; c < CRgbaBitmap::kBytesPerPixel; ++c) {
        const unsigned t = dst[c] * keep + 128;
        // Divides by 255 with rounding: 200 under alpha 128 has keep 127, t = 25528 and adds 100.
        // The cap stops a colour larger than its alpha from wrapping.
        dst[c] = static_cast<std::uint8_t>(std::min(0xFFu, src[c] + ((t + (t >> 8)) >> 8)));
    }
}

}  // namespace

int CBitmapPainter::sampleIndex(int d, double dstFrom, double dstTo, int srcFrom, int srcTo)
{
    // The destination span must not be empty, or this divides by zero; drawBitmapRect checks that
    // first.
    const double scale = static_cast<double>(srcTo - srcFrom) / (dstTo - dstFrom);
    const double s = srcFrom + (d + 0.5 - dstFrom) * scale;
    // Four columns drawn into [0, 2) have scale 2: d = 0 maps to 1.0 and takes column 1, d = 1
    // takes column 3.
    return static_cast<int>(std::clamp(std::floor(s), static_cast<double>(srcFrom), static_cast<double>(srcTo - 1)));
}

void CBitmapPainter::drawBitmap(const CRgbaBitmap& source, const SDrawRect& dst)
{
    drawBitmapRect(source, SPixelRect{0, 0, source.width(), source.height()}, dst);
}

void CBitmapPainter::drawBitmapRect(const CRgbaBitmap& source, const SPixelRect& src, const SDrawRect& dst)
{
    // The clamped part is still stretched over all of dst, so clamping changes the scale.
    const SPixelRect from{std::max(src.left, 0), std::max(src.top, 0), std::min(src.right, source.width()),
                          std::min(src.bottom, source.height())};
    if (source.empty() || m_target.empty() || from.left >= from.right || from.top >= from.bottom) {
        return;
    }
    if (!std::isfinite(dst.left) || !std::isfinite(dst.top) || !std::isfinite(dst.right) ||
        !std::isfinite(dst.bottom) || dst.left >= dst.right || dst.top >= dst.bottom) {
        return;
    }
    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;
    coveredSpan(dst.left, dst.right, m_target.width(), x0, x1);
    coveredSpan(dst.top, dst.bottom, m_target.height(), y0, y1);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    // The column each drawn pixel samples is the same on every row.
    std::vector<int> columns(static_cast<std::size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        columns[static_cast<std::size_t>(x - x0)] = sampleIndex(x, dst.left, dst.right, from.left, from.right);
    }
    for (int y = y0; y < y1; ++y) {
        const int sy = sampleIndex(y, dst.top, dst.bottom, from.top, from.bottom);
        std::uint8_t* out = m_target.pixelAt(x0, y);
        for (const int sx : columns) {
            blendOver(out, source.pixelAt(sx, sy));
            out += CRgbaBitmap::kBytesPerPixel;
        }
    }
}
