/*
 * Checks bitmap sizes against the side and pixel limits, and gives a handle new storage without
 * touching pixels that other copies share.
 */
#include "platform/graphics/CRgbaBitmap.h"

#include <new>

bool CRgbaBitmap::validSize(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension &&
           std::int64_t{width} * height <= kMaxPixels;
}

bool CRgbaBitmap::areaFits(std::uint64_t width, std::uint64_t height)
{
    // The sides are tested first, so the 64-bit product cannot wrap: 16384 x 1024 just fits, 16384
    // x 1025 does not.
    return width <= kMaxDimension && height <= kMaxDimension &&
           width * height <= static_cast<std::uint64_t>(kMaxPixels);
}

bool CRgbaBitmap::allocate(int width, int height)
{
    if (!validSize(width, height)) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBytesPerPixel;
    try {
        // A throw here leaves the old pixels and sides in place.
        m_pixels = std::make_shared<std::uint8_t[]>(bytes);  // value-initialised: transparent black
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_width = width;
    m_height = height;
    return true;
}

void CRgbaBitmap::reset()
{
    m_pixels.reset();
    m_width = 0;
    m_height = 0;
}
