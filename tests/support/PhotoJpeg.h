#pragma once

// Large JPEG files as a camera writes them, for the whole-program tests of what decoding a picture
// costs: written by libjpeg itself, in one scan or several, their colour at full or half resolution.

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

namespace photojpeg {

// A JPEG of `width` x `height` written by libjpeg: in several scans (progressive) or in one
// (sequential), its colour at full resolution (4:4:4) or halved both ways (4:2:0), at `quality`
// (0: the library's default). `fillRow(y, row)` gives row `y`'s RGB bytes, rows in order.
inline void writeJpegOf(const std::filesystem::path& path, int width, int height, bool progressive, bool halfColour,
                        int quality, const std::function<void(unsigned, std::vector<std::uint8_t>&)>& fillRow)
{
    std::filesystem::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (quality != 0) {
        jpeg_set_quality(&cinfo, quality, TRUE);
    }
    for (int c = 0; c < cinfo.num_components; ++c) {
        const int factor = c == 0 && halfColour ? 2 : 1;
        cinfo.comp_info[c].h_samp_factor = factor;
        cinfo.comp_info[c].v_samp_factor = factor;
    }
    if (progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        fillRow(cinfo.next_scanline, row);
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    ASSERT_EQ(std::fclose(file), 0);
}

// A JPEG of `width` x `height` in several scans (progressive) or in one (sequential), its colour at
// full resolution (4:4:4) or halved both ways (4:2:0). Its pixels vary as a photograph's do, so the
// file is not mostly empty scans.
inline void writeJpeg(const std::filesystem::path& path, int width, int height, bool progressive, bool halfColour)
{
    writeJpegOf(path, width, height, progressive, halfColour, 0, [width](unsigned y, std::vector<std::uint8_t>& row) {
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x * 7 + y * 3);
            row[3 * x + 1] = static_cast<std::uint8_t>((x ^ y) * 5);
            row[3 * x + 2] = static_cast<std::uint8_t>(x * y / 64);
        }
    });
}

}  // namespace photojpeg
