#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A raster picture: decoded from an image file or from encoded bytes, saved as
// JPEG, read pixel by pixel, turned into new pictures (scaled, tiled,
// letterboxed, cropped) and converted into packed pixel buffers for the FPGA.
//
// The operations that make new pictures never change this one; what they
// return is complete and owned by the caller.
class IAbsPictureHandle {
public:
    // Layouts of the packed pixel buffer (`mode` of MultiThreadingReadPicData).
    static constexpr int kPack8Bit = 0;   // 3 bytes: B, G, R
    static constexpr int kPack10Bit = 1;  // 4 bytes: little-endian B10 | G10 << 10 | R10 << 20
    static constexpr int kPack12Bit = 2;  // 5 bytes: little-endian B12 | G12 << 12 | R12 << 24

    virtual ~IAbsPictureHandle() = default;

    // Replace the picture with the decoded image; false (picture unchanged) when it cannot be decoded.
    virtual bool loadImage(const std::string& path) = 0;
    // `data` is read during the call only and never copied or freed.
    virtual bool loadImage(const void* data, std::size_t size) = 0;
    // Writes a JPEG file whatever the name's extension says.
    virtual bool saveImage(const std::string& path) const = 0;
    // 0xAARRGGBB; 0 outside the picture.
    virtual std::uint32_t GetPicPixelRGB(int x, int y) const = 0;
    virtual std::uint32_t GetWidth() const = 0;
    virtual std::uint32_t GetHeight() const = 0;
    virtual std::uint32_t getImageChannels() const = 0;
    virtual bool isDataVaild() const = 0;
    virtual std::shared_ptr<IAbsPictureHandle> ScaleProcess(const std::int32_t& width,
                                                            const std::int32_t& height) const = 0;
    virtual std::shared_ptr<IAbsPictureHandle> ScaleProcess(double factor) const = 0;
    virtual std::shared_ptr<IAbsPictureHandle> TileProcess(const std::int32_t& width,
                                                           const std::int32_t& height) const = 0;
    virtual std::shared_ptr<IAbsPictureHandle> proportionalStretching(const std::int32_t& width,
                                                                      const std::int32_t& height) const = 0;
    virtual std::shared_ptr<IAbsPictureHandle> crop(const std::int32_t& x, const std::int32_t& y,
                                                    const std::int32_t& width, const std::int32_t& height) const = 0;
    // Converts rows firstRow..endRow-1 (columns 0..width-1) into `buffer`, the
    // first pixel at index `firstPixel`.
    virtual bool MultiThreadingReadPicData(int width, int firstPixel, int firstRow, int endRow, std::uint8_t* buffer,
                                           int mode) const = 0;
    // Converts rows 0..height-1 into `buffer`, which holds width x height pixels
    // of the mode's size.
    virtual bool MultiThreadingReadPicData(int width, int height, std::uint8_t* buffer, int mode) const = 0;
};
