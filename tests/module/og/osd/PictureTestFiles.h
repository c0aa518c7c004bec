#pragma once

// Picture files for the picture display tests.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace picturefiles {

// An opaque PNG whose pixel (x, y) has red = low byte of y, green 0x20, blue = low byte of x.
inline void writePng(const std::string& path, int width, int height)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            raw.insert(raw.end(), {static_cast<uint8_t>(y), 0x20, static_cast<uint8_t>(x), 0xFF});
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, raw.data(), 0, nullptr), 0) << path;
}

// A file of `size` bytes that takes no disk space.
inline void writeSparse(const std::string& path, std::uintmax_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc);
    }
    std::filesystem::resize_file(path, size);
}

}  // namespace picturefiles
