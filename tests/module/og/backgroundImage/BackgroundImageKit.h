#pragma once

// Background pictures on disk for the tests: a decodable picture file and a picture's store folder
// as an import leaves it (source copy and the three thumbnails).
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "platform/graphics/CJpegCompressor.h"
#include "platform/graphics/CRgbaBitmap.h"
#include "support/FileText.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bkgkit {

namespace fs = std::filesystem;

// A width x height JPEG whose pixel (x, y) has the colour `colour(x, y)` (red, green, blue) before
// compression.
template <typename Colour>
inline void writeJpeg(const fs::path& path, int width, int height, Colour colour)
{
    CRgbaBitmap bitmap;
    ASSERT_TRUE(bitmap.allocate(width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = bitmap.pixelAt(x, y);
            const auto [r, g, b] = colour(x, y);
            pixel[0] = r;
            pixel[1] = g;
            pixel[2] = b;
            pixel[3] = 0xFF;
        }
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(CJpegCompressor::compress(bitmap, 90, bytes));
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A width x height JPEG of one grey level.
inline void writePicture(const fs::path& path, int width, int height, uint8_t grey = 0x80)
{
    writeJpeg(path, width, height, [grey](int, int) { return std::array<uint8_t, 3>{grey, grey, grey}; });
}

// A width x height JPEG whose every pixel differs from its neighbours.
inline void writePattern(const fs::path& path, int width, int height)
{
    writeJpeg(path, width, height, [](int x, int y) {
        return std::array<uint8_t, 3>{static_cast<uint8_t>(x * 11), static_cast<uint8_t>(y * 13),
                                      static_cast<uint8_t>((x ^ y) * 29)};
    });
}

// The store folder of picture `id` as an import leaves it; `thumbnails` names the kinds written.
inline void storePicture(const COutputGroupBackgroundImage& model, uint8_t id, const std::string& content,
                         const std::vector<std::string>& thumbnails = {"FUL", "PRO", "TIL"})
{
    const fs::path store = model.getStoreBkgImgDir(id);
    fs::create_directories(store / "src");
    filetext::writeFile(store / "src" / "srcImage", content);
    fs::create_directories(store / "thumnail");
    for (const std::string& kind : thumbnails) {
        filetext::writeFile(store / "thumnail" / (kind + "x" + std::to_string(id) + ".webp"), kind);
    }
}

}  // namespace bkgkit
