#pragma once

// PNG files' bytes as libpng itself writes them, for the tests of what reads pictures.

#include <gtest/gtest.h>

#include <png.h>

#include <csetjmp>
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

// An 8-bit grey PNG of `grey` (row after row), interlaced (Adam7): a reader has every row only after
// its seventh pass.
inline std::vector<std::uint8_t> encodeInterlaced(int width, int height, const std::uint8_t* grey)
{
    std::vector<std::uint8_t> png;
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = const_cast<png_bytep>(grey + y * static_cast<std::size_t>(width));
    }
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = writer != nullptr ? png_create_info_struct(writer) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(writer)) != 0) {
        png_destroy_write_struct(&writer, &info);
        ADD_FAILURE() << "libpng could not write the interlaced picture";
        return {};
    }
    png_set_write_fn(
        writer, &png,
        [](png_structp w, png_bytep data, png_size_t size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(w));
            out->insert(out->end(), data, data + size);
        },
        nullptr);
    png_set_IHDR(writer, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    png_write_image(writer, rows.data());
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return png;
}

}  // namespace pngbytes
