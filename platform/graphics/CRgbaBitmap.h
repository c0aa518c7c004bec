#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A raster of 32-bit pixels, four bytes per pixel in the byte order R, G, B, A,
// rows packed without padding. Colour is premultiplied by alpha, so a fully
// transparent pixel is all zero.
//
// Copies share the pixel storage: a copy is a second handle on the same pixels,
// which lets a picture reuse its source's pixels when nothing needs drawing.
class CRgbaBitmap {
public:
    static constexpr int kBytesPerPixel = 4;
    // Larger sides are refused: no picture this device shows comes near it, and
    // it keeps every size and offset computation far from overflow.
    static constexpr int kMaxDimension = 16384;
    // One bitmap holds at most 64 MiB: a picture from outside (a file, a display size a host names)
    // may not cost the service more than that, whatever its sides.
    static constexpr std::int64_t kMaxPixels = std::int64_t{64} * 1024 * 1024 / kBytesPerPixel;

    CRgbaBitmap() = default;

    // True when a bitmap of this size can be allocated: both sides in 1..kMaxDimension and at most
    // kMaxPixels pixels.
    static bool validSize(int width, int height);
    // True when an area of this size (a screen's canvas) could be drawn as one bitmap: both sides
    // at most kMaxDimension and at most kMaxPixels pixels. An empty area (a side of 0) fits.
    static bool areaFits(std::uint64_t width, std::uint64_t height);

    // Replaces this handle with fresh pixels of the given size, all transparent
    // black. False (and the handle left as it was) when the size is invalid or
    // the memory cannot be had.
    bool allocate(int width, int height);
    // Drops this handle's pixels; other copies keep them.
    void reset();

    bool empty() const { return m_pixels == nullptr; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    std::size_t rowBytes() const { return static_cast<std::size_t>(m_width) * kBytesPerPixel; }
    std::size_t byteSize() const { return rowBytes() * static_cast<std::size_t>(m_height); }

    // Null while empty.
    std::uint8_t* pixels() { return m_pixels.get(); }
    const std::uint8_t* pixels() const { return m_pixels.get(); }
    // The four bytes of pixel (x, y); the caller keeps x and y inside the bitmap.
    std::uint8_t* pixelAt(int x, int y)
    {
        return m_pixels.get() + static_cast<std::size_t>(y) * rowBytes() + static_cast<std::size_t>(x) * kBytesPerPixel;
    }
    const std::uint8_t* pixelAt(int x, int y) const
    {
        return m_pixels.get() + static_cast<std::size_t>(y) * rowBytes() + static_cast<std::size_t>(x) * kBytesPerPixel;
    }

    // Pixel (x, y) as the word 0xAARRGGBB; the caller keeps x and y inside the bitmap.
    std::uint32_t argbAt(int x, int y) const
    {
        // Stored R, G, B, A.
        const std::uint8_t* p = pixelAt(x, y);
        return std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]};
    }

    // True when both handles use the same pixel storage.
    bool sharesPixelsWith(const CRgbaBitmap& other) const { return m_pixels != nullptr && m_pixels == other.m_pixels; }

private:
    int m_width = 0;
    int m_height = 0;
    std::shared_ptr<std::uint8_t[]> m_pixels;
};
