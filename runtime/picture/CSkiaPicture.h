#pragma once

#include "platform/graphics/CRgbaBitmap.h"
#include "runtime/picture/IAbsPictureHandle.h"

#include <cstdint>
#include <memory>
#include <string>

class CBitmapPainter;

// The picture on our own raster layer (platform/graphics): 32-bit premultiplied
// RGBA pixels, PNG and JPEG decoding, JPEG encoding, nearest-neighbour drawing.
//
// A result of the same size as its source shares the source's pixels; neither
// writes them afterwards (loading replaces the pixels rather than overwriting
// them). One picture is used by one thread at a time, except that the
// conversion reads it from its own worker threads.
class CSkiaPicture : public IAbsPictureHandle {
public:
    static constexpr int kWorkerThreads = 8;
    static constexpr int kJpegQuality = 100;

    CSkiaPicture() = default;
    // A picture on `bitmap`'s pixels.
    explicit CSkiaPicture(const CRgbaBitmap& bitmap) { setBitmap(bitmap); }

    bool loadImage(const std::string& path) override;
    bool loadImage(const void* data, std::size_t size) override;
    bool saveImage(const std::string& path) const override;
    std::uint32_t GetPicPixelRGB(int x, int y) const override;
    std::uint32_t GetWidth() const override { return static_cast<std::uint32_t>(m_width); }
    std::uint32_t GetHeight() const override { return static_cast<std::uint32_t>(m_height); }
    std::uint32_t getImageChannels() const override { return 3; }
    bool isDataVaild() const override { return m_width > 0 && m_height > 0; }
    std::shared_ptr<IAbsPictureHandle> ScaleProcess(const std::int32_t& width,
                                                    const std::int32_t& height) const override;
    std::shared_ptr<IAbsPictureHandle> ScaleProcess(double factor) const override;
    std::shared_ptr<IAbsPictureHandle> TileProcess(const std::int32_t& width,
                                                   const std::int32_t& height) const override;
    std::shared_ptr<IAbsPictureHandle> proportionalStretching(const std::int32_t& width,
                                                              const std::int32_t& height) const override;
    std::shared_ptr<IAbsPictureHandle> crop(const std::int32_t& x, const std::int32_t& y, const std::int32_t& width,
                                            const std::int32_t& height) const override;
    bool MultiThreadingReadPicData(int width, int firstPixel, int firstRow, int endRow, std::uint8_t* buffer,
                                   int mode) const override;
    bool MultiThreadingReadPicData(int width, int height, std::uint8_t* buffer, int mode) const override;

private:
    void setBitmap(const CRgbaBitmap& bitmap);
    // A new picture on this picture's pixels.
    std::shared_ptr<IAbsPictureHandle> sharing() const;
    // A new width x height picture, transparent, with `draw` applied to it; an
    // empty picture when this one is empty or the size cannot be allocated.
    template <typename Draw>
    std::shared_ptr<IAbsPictureHandle> drawn(const char* operation, int line, int width, int height, Draw&& draw) const;

    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    CRgbaBitmap m_bitmap;
};
