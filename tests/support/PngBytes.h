#pragma once

// PNG files' bytes as libpng itself writes them, for the tests of what reads pictures.

#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <vector>

namespace pngbytes {

// An 8-bit PNG of `pixels`, row after row without padding: `channels` 1 (grey) or 4 (RGBA).
inline std::vector<std::uint8_t> encode(int width, int height, int channels, const std::uint8_t* pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr), 0);
    std::vector<std::uint8_t> png(size);
    EXPECT_NE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, nullptr), 0);
    png.resize(size);
    return png;
}

}  // namespace pngbytes
