#include "platform/graphics/CBitmapPainter.h"
#include "platform/graphics/CCompressedImage.h"
#include "platform/graphics/CJpegCompressor.h"
#include "platform/graphics/CRgbaBitmap.h"

#include "support/PhotoJpeg.h"
#include "support/PngBytes.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <png.h>

#include <jpeglib.h>
#include <cstdio>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Rgba = std::array<std::uint8_t, 4>;

// An 8-bit PNG written by libpng itself; `channels` 1 (grey, from R) or 4 (RGBA).
std::vector<std::uint8_t> makePng(int width, int height, int channels, const std::function<Rgba(int, int)>& pixel)
{
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixel(x, y);
            raw.insert(raw.end(), p.begin(), p.begin() + channels);
        }
    }
    return pngbytes::encode(width, height, channels, raw.data());
}

CRgbaBitmap makeBitmap(int width, int height, const std::function<Rgba(int, int)>& pixel)
{
    CRgbaBitmap bitmap;
    EXPECT_TRUE(bitmap.allocate(width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixel(x, y);
            std::copy(p.begin(), p.end(), bitmap.pixelAt(x, y));
        }
    }
    return bitmap;
}

Rgba at(const CRgbaBitmap& bitmap, int x, int y)
{
    const std::uint8_t* p = bitmap.pixelAt(x, y);
    return {p[0], p[1], p[2], p[3]};
}

bool near(const Rgba& a, const Rgba& b, int tolerance)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i] - b[i]) > tolerance) {
            return false;
        }
    }
    return true;
}

// Four flat quadrants, big enough that JPEG keeps their colour: red, green, blue, grey.
Rgba quadrant(int x, int y, int size)
{
    const bool right = x >= size / 2;
    const bool bottom = y >= size / 2;
    if (!right && !bottom) {
        return {220, 20, 20, 255};
    }
    if (right && !bottom) {
        return {20, 220, 20, 255};
    }
    if (!right) {
        return {20, 20, 220, 255};
    }
    return {128, 128, 128, 255};
}

}  // namespace

TEST(RgbaBitmapTest, AllocationIsTransparentAndCopiesSharePixels)
{
    CRgbaBitmap bitmap;
    EXPECT_TRUE(bitmap.empty());
    EXPECT_EQ(bitmap.pixels(), nullptr);
    ASSERT_TRUE(bitmap.allocate(3, 2));
    EXPECT_EQ(bitmap.rowBytes(), 12u);
    EXPECT_EQ(bitmap.byteSize(), 24u);
    for (std::size_t i = 0; i < bitmap.byteSize(); ++i) {
        ASSERT_EQ(bitmap.pixels()[i], 0) << i;
    }
    CRgbaBitmap copy = bitmap;
    EXPECT_TRUE(copy.sharesPixelsWith(bitmap));
    copy.pixelAt(2, 1)[3] = 0x7F;
    EXPECT_EQ(bitmap.pixels()[23], 0x7F);

    // A refused size leaves the handle as it was.
    for (const auto& [w, h] : {std::pair{0, 1}, {1, 0}, {-1, 4}, {CRgbaBitmap::kMaxDimension + 1, 1}}) {
        EXPECT_FALSE(bitmap.allocate(w, h)) << w << "x" << h;
        EXPECT_EQ(bitmap.width(), 3);
        EXPECT_TRUE(copy.sharesPixelsWith(bitmap));
    }
}

// One bitmap holds at most 64 MiB (16,777,216 pixels of 4 bytes) besides the 16384 side limit.
TEST(RgbaBitmapTest, OneBitmapHoldsAtMost64MiB)
{
    struct Case {
        int width;
        int height;
        bool valid;
    };
    const Case cases[] = {
        {4096, 4096, true},                                                 // exactly 16,777,216 pixels
        {16384, 1024, true},                                                // the same count on the longest side
        {7680, 2160, true},    {3840, 2160, true},  {4096, 4097, false},    // one row more
        {16384, 1025, false},  {4097, 4096, false}, {16000, 16000, false},  // each side alone is allowed
        {16384, 16384, false}, {16385, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CRgbaBitmap::validSize(c.width, c.height), c.valid) << c.width << "x" << c.height;
    }
    CRgbaBitmap bitmap;
    EXPECT_FALSE(bitmap.allocate(4096, 4097));
    EXPECT_TRUE(bitmap.empty());
}

TEST(CompressedImageTest, HeadersClaimingMoreThanOneBitmapAreRefusedBeforeDecoding)
{
    // A one-pixel PNG whose header claims another size: IHDR's width and height are big-endian at
    // bytes 16 and 20, its CRC over type and data (bytes 12-28) at byte 29.
    // Its interlace method is byte 28.
    const auto pngClaiming = [](std::uint32_t width, std::uint32_t height, bool interlaced = false) {
        std::vector<std::uint8_t> png = makePng(1, 1, 4, [](int, int) { return Rgba{1, 2, 3, 255}; });
        for (int i = 0; i < 4; ++i) {
            png.at(16 + i) = static_cast<std::uint8_t>(width >> (24 - 8 * i));
            png.at(20 + i) = static_cast<std::uint8_t>(height >> (24 - 8 * i));
        }
        png.at(28) = interlaced ? 1 : 0;
        std::uint32_t crc = 0xFFFFFFFF;
        for (std::size_t i = 12; i < 29; ++i) {
            crc ^= png[i];
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
            }
        }
        crc ^= 0xFFFFFFFF;
        for (int i = 0; i < 4; ++i) {
            png.at(29 + i) = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
        return png;
    };
    // An 8 x 8 baseline JPEG whose frame header (FF C0) claims another size: height, then width,
    // big-endian, 5 and 7 bytes behind the marker.
    const auto jpegClaiming = [](std::uint16_t width, std::uint16_t height) {
        std::vector<std::uint8_t> jpeg;
        EXPECT_TRUE(CJpegCompressor::compress(makeBitmap(8, 8, [](int, int) { return Rgba{9, 9, 9, 255}; }), 90, jpeg));
        for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
                jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
                jpeg[i + 6] = static_cast<std::uint8_t>(height);
                jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
                jpeg[i + 8] = static_cast<std::uint8_t>(width);
                return jpeg;
            }
        }
        ADD_FAILURE() << "no frame header";
        return jpeg;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool opens;
    };
    const Case cases[] = {
        {"PNG 4096 x 4096", pngClaiming(4096, 4096), true},
        {"PNG 4096 x 4097", pngClaiming(4096, 4097), false},
        {"PNG 16000 x 16000", pngClaiming(16000, 16000), false},
        // Interlaced, it is decoded whole: its 64 MiB of bitmap and its decoder's rows pass the bound.
        {"interlaced PNG 4096 x 4096", pngClaiming(4096, 4096, true), false},
        {"JPEG 4096 x 4096", jpegClaiming(4096, 4096), true},
        {"JPEG 4096 x 4097", jpegClaiming(4096, 4097), false},
        {"JPEG 16384 x 16384", jpegClaiming(16384, 16384), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = CCompressedImage::fromMemory(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(image.has_value(), c.opens);
        if (image) {
            // Only the header was read: the claimed size, no pixels yet.
            EXPECT_EQ(image->width(), 4096);
            EXPECT_EQ(image->height(), 4096);
        }
    }
    const std::vector<std::uint8_t> interlaced = pngClaiming(2048, 2048, true);
    EXPECT_TRUE(CCompressedImage::fromMemory(interlaced.data(), interlaced.size())) << "16 MiB and its rows";
}

// A 16 x 16 JPEG encoded by plain libjpeg: grey (one component) or colour with every component
// sampled fully (4:4:4) or the colour halved both ways (4:2:0), progressive or in one scan.
std::vector<std::uint8_t> encodeWithLibjpeg(bool progressive, int components, bool halfColour)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = 16;
    cinfo.image_height = 16;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    for (int c = 0; c < cinfo.num_components; ++c) {
        const int factor = c == 0 && halfColour ? 2 : 1;
        cinfo.comp_info[c].h_samp_factor = factor;
        cinfo.comp_info[c].v_samp_factor = factor;
    }
    if (progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(16 * static_cast<std::size_t>(components), 0x80);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> jpeg(out, out + size);
    std::free(out);
    return jpeg;
}

// The frame header (FF C0 in one scan, FF C2 progressive) made to claim width x height.
std::vector<std::uint8_t> claiming(std::vector<std::uint8_t> jpeg, std::uint16_t width, std::uint16_t height)
{
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

TEST(CompressedImageTest, JpegWhoseDecodingPassesTheBoundIsRefusedAtItsHeader)
{
    // Decoding costs the bitmap (4 bytes a pixel) and, for a JPEG of several scans, all its
    // coefficients beside it: 64 two-byte values for every 8 x 8 block of every component. Both
    // together may take at most 64 MiB (67,108,864 bytes).
    struct Case {
        const char* name;
        bool progressive;
        int components;
        bool halfColour;
        std::uint16_t width;
        std::uint16_t height;
        bool opens;
    };
    const Case cases[] = {
        // 67,108,864 of bitmap + 3 x 512 x 512 blocks x 128 bytes = 100,663,296
        {"progressive 4:4:4 4096 x 4096", true, 3, false, 4096, 4096, false},
        // 67,108,864 + (512 x 512 + 2 x 256 x 256) x 128 = 50,331,648
        {"progressive 4:2:0 4096 x 4096", true, 3, true, 4096, 4096, false},
        // 67,108,864 + 512 x 512 x 128 = 33,554,432
        {"progressive grey 4096 x 4096", true, 1, false, 4096, 4096, false},
        // 26,804,224 + 3 x 512 x 205 x 128 = 40,304,640: 67,108,864 exactly
        {"progressive 4:4:4 4096 x 1636", true, 3, false, 4096, 1636, true},
        // 16,384 bytes of bitmap more
        {"progressive 4:4:4 4096 x 1637", true, 3, false, 4096, 1637, false},
        // 16,777,216 + (256 x 256 + 2 x 128 x 128) x 128 = 12,582,912
        {"progressive 4:2:0 2048 x 2048", true, 3, true, 2048, 2048, true},
        // One scan: decoded a row of blocks at a time, the bitmap alone (67,108,864).
        {"one scan 4:4:4 4096 x 4096", false, 3, false, 4096, 4096, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> jpeg =
            claiming(encodeWithLibjpeg(c.progressive, c.components, c.halfColour), c.width, c.height);
        const auto image = CCompressedImage::fromMemory(jpeg.data(), jpeg.size());
        EXPECT_EQ(image.has_value(), c.opens);
    }
    // A real progressive picture still decodes, under the decoder's memory limit.
    const std::vector<std::uint8_t> small = encodeWithLibjpeg(true, 3, false);
    const auto image = CCompressedImage::fromMemory(small.data(), small.size());
    ASSERT_TRUE(image.has_value());
    CRgbaBitmap decoded;
    ASSERT_TRUE(image->decode(decoded));
    EXPECT_EQ(decoded.width(), 16);
    EXPECT_TRUE(near(at(decoded, 5, 5), Rgba{0x80, 0x80, 0x80, 255}, 2));
}

// A part shown at a size is decoded reduced by the largest of 1/1, 1/2, 1/4 and 1/8 that leaves
// the part at least the shown size both ways; and a JPEG decoded reduced is ceil(side / reduction).
TEST(CompressedImageTest, ReductionLeavesAtLeastTheShownSize)
{
    struct Case {
        int partWidth, partHeight, shownWidth, shownHeight, reduction;
    };
    const Case cases[] = {
        {4096, 4096, 4096, 4096, 1}, {4096, 4096, 4095, 4095, 1}, {4096, 4096, 2048, 2048, 2},
        {4096, 4096, 2049, 10, 1},   {4096, 4096, 960, 540, 4},   {4096, 4096, 512, 512, 8},
        {4096, 4096, 1, 1, 8},       {1920, 1080, 240, 135, 8},   {1920, 1080, 960, 541, 1},
        {1920, 1080, 480, 270, 4},   {64, 32, 4096, 4096, 1},     {64, 32, 0, 32, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCompressedImage::reductionFor(c.partWidth, c.partHeight, c.shownWidth, c.shownHeight), c.reduction)
            << c.partWidth << "x" << c.partHeight << " shown " << c.shownWidth << "x" << c.shownHeight;
    }
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(CJpegCompressor::compress(makeBitmap(100, 60, [](int, int) { return Rgba{9, 9, 9, 255}; }), 90, jpeg));
    const auto image = CCompressedImage::fromMemory(jpeg.data(), jpeg.size());
    ASSERT_TRUE(image.has_value());
    const int sides[][3] = {{1, 100, 60}, {2, 50, 30}, {4, 25, 15}, {8, 13, 8}, {3, 100, 60}};  // 3: no reduction
    for (const auto& side : sides) {
        CRgbaBitmap decoded;
        ASSERT_TRUE(image->decode(decoded, side[0]));
        EXPECT_EQ(decoded.width(), side[1]) << "reduced by " << side[0];
        EXPECT_EQ(decoded.height(), side[2]) << "reduced by " << side[0];
    }
    // Only a part kept: the rows and columns of the reduced picture inside it, cut at its edges.
    CRgbaBitmap part;
    SPixelRect inside{10, 5, 30, 20};
    ASSERT_TRUE(image->decode(part, 2, inside));
    EXPECT_EQ(part.width(), 20);
    EXPECT_EQ(part.height(), 15);
    SPixelRect across{40, 25, 60, 40};
    ASSERT_TRUE(image->decode(part, 2, across));
    EXPECT_EQ(part.width(), 10);
    EXPECT_EQ(part.height(), 5);
    EXPECT_EQ(across.right, 50);
    EXPECT_EQ(across.bottom, 30);
    SPixelRect beyond{50, 0, 60, 10};
    EXPECT_FALSE(image->decode(part, 2, beyond));
    const std::vector<std::uint8_t> png = makePng(100, 60, 4, [](int, int) { return Rgba{1, 2, 3, 255}; });
    const auto whole = CCompressedImage::fromMemory(png.data(), png.size());
    ASSERT_TRUE(whole.has_value());
    CRgbaBitmap decoded;
    ASSERT_TRUE(whole->decode(decoded, 4));
    EXPECT_EQ(decoded.width(), 100) << "a PNG is decoded whole";
}

TEST(CompressedImageTest, FormatComesFromTheMagicBytes)
{
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
    const std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
    const std::uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a'};
    const std::uint8_t almostPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0B};
    EXPECT_EQ(CCompressedImage::detectFormat(png, sizeof png), ECompressedFormat::Png);
    EXPECT_EQ(CCompressedImage::detectFormat(jpeg, sizeof jpeg), ECompressedFormat::Jpeg);
    EXPECT_EQ(CCompressedImage::detectFormat(gif, sizeof gif), ECompressedFormat::Unknown);
    EXPECT_EQ(CCompressedImage::detectFormat(almostPng, sizeof almostPng), ECompressedFormat::Unknown);
    EXPECT_EQ(CCompressedImage::detectFormat(jpeg, 2), ECompressedFormat::Unknown);
    EXPECT_EQ(CCompressedImage::detectFormat(nullptr, 8), ECompressedFormat::Unknown);
}

TEST(CompressedImageTest, PngDecodesToPremultipliedRgba)
{
    const Rgba pixels[4] = {{255, 0, 0, 255}, {0, 255, 100, 128}, {0, 0, 255, 0}, {10, 20, 30, 255}};
    const auto png = makePng(2, 2, 4, [&](int x, int y) { return pixels[y * 2 + x]; });
    const auto image = CCompressedImage::fromMemory(png.data(), png.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format(), ECompressedFormat::Png);
    EXPECT_EQ(image->width(), 2);
    EXPECT_EQ(image->height(), 2);

    CRgbaBitmap bitmap;
    ASSERT_TRUE(image->decode(bitmap));
    ASSERT_EQ(bitmap.width(), 2);
    ASSERT_EQ(bitmap.height(), 2);
    EXPECT_EQ(at(bitmap, 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(bitmap, 1, 0), (Rgba{0, 128, 50, 128}));  // 255 * 128 / 255, 100 * 128 / 255 rounded
    EXPECT_EQ(at(bitmap, 0, 1), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(at(bitmap, 1, 1), (Rgba{10, 20, 30, 255}));
}

TEST(CompressedImageTest, GreyPngIsExpandedAndOpaque)
{
    const auto png = makePng(2, 1, 1, [](int x, int) { return Rgba{static_cast<std::uint8_t>(x ? 0xC0 : 0x40)}; });
    const auto image = CCompressedImage::fromMemory(png.data(), png.size());
    ASSERT_TRUE(image);
    CRgbaBitmap bitmap;
    ASSERT_TRUE(image->decode(bitmap));
    EXPECT_EQ(at(bitmap, 0, 0), (Rgba{0x40, 0x40, 0x40, 0xFF}));
    EXPECT_EQ(at(bitmap, 1, 0), (Rgba{0xC0, 0xC0, 0xC0, 0xFF}));
}

TEST(CompressedImageTest, DamageIsFoundInTheHeaderOrInTheDecode)
{
    const auto png = makePng(8, 8, 4, [](int x, int) { return Rgba{static_cast<std::uint8_t>(x * 30), 0, 0, 255}; });

    // Unreadable headers: nothing to open.
    const std::vector<std::uint8_t> garbage(64, 0x5A);
    const std::vector<std::uint8_t> onlySignature(png.begin(), png.begin() + 8);
    const std::vector<std::uint8_t> jpegMagicOnly = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x00};
    for (const auto* bytes : {&garbage, &onlySignature, &jpegMagicOnly}) {
        EXPECT_FALSE(CCompressedImage::fromMemory(bytes->data(), bytes->size()));
    }
    EXPECT_FALSE(CCompressedImage::fromMemory(nullptr, 0));

    // The header reads but the pixel data stops short: opening works, decoding fails
    // and leaves the target alone.
    const std::vector<std::uint8_t> cut(png.begin(), png.end() - 20);
    const auto image = CCompressedImage::fromMemory(cut.data(), cut.size());
    ASSERT_TRUE(image);
    CRgbaBitmap previous;
    ASSERT_TRUE(previous.allocate(1, 1));
    CRgbaBitmap target = previous;
    EXPECT_FALSE(image->decode(target));
    EXPECT_TRUE(target.sharesPixelsWith(previous));
}

// Before a picture file is accepted, its first bytes tell whether it could be decoded at all.
TEST(CompressedImageTest, FileCheckReadsTheHeaderOnly)
{
    TempRoot dir;
    const auto write = [&dir](const char* name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    using EHeader = CCompressedImage::EHeader;
    const std::string fits = write("fits.jpg", claiming(encodeWithLibjpeg(true, 3, true), 2048, 2048));
    EXPECT_EQ(CCompressedImage::checkFile(fits), EHeader::Fits);
    EXPECT_EQ(CCompressedImage::checkFile(write("large.jpg", claiming(encodeWithLibjpeg(true, 3, true), 4096, 4096))),
              EHeader::TooLarge);
    EXPECT_EQ(CCompressedImage::checkFile(write("text.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'})),
              EHeader::Unreadable);
    EXPECT_EQ(CCompressedImage::checkFile((dir / "missing.jpg").string()), EHeader::Unreadable);
    // A file of more than 64 MiB is never read whole, whatever its header says.
    std::filesystem::resize_file(fits, 67108865);
    EXPECT_EQ(CCompressedImage::checkFile(fits), EHeader::TooLarge);
}

TEST(CompressedImageTest, FilesAreReadWhole)
{
    TempRoot dir;
    const auto png = makePng(3, 2, 4, [](int x, int y) {
        return Rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9, 255};
    });
    const std::string path = (dir / "picture.bin").string();  // the name says nothing about the format
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    const auto image = CCompressedImage::fromFile(path);
    ASSERT_TRUE(image);
    CRgbaBitmap bitmap;
    ASSERT_TRUE(image->decode(bitmap));
    EXPECT_EQ(at(bitmap, 2, 1), (Rgba{2, 1, 9, 255}));

    EXPECT_FALSE(CCompressedImage::fromFile((dir / "missing.png").string()));
    EXPECT_FALSE(CCompressedImage::fromFile(dir.path().string()));  // a folder

    // A picture file is read whole only up to 64 MiB (67,108,864 bytes); the tail of zeros after
    // the PNG's end changes nothing else.
    std::filesystem::resize_file(path, 67108864);
    EXPECT_TRUE(CCompressedImage::fromFile(path));
    std::filesystem::resize_file(path, 67108865);
    EXPECT_FALSE(CCompressedImage::fromFile(path));
}

namespace {

// A PNG written through libpng's row writer, of any colour type and bit depth, interlaced or not,
// with a transparent colour (or a palette's alphas) and a gamma when asked. Its bytes vary with
// position, so every row and every pass differ.
struct SPngKind {
    const char* name;
    int colourType;
    int bitDepth;
    bool interlaced;
    bool transparency;
    double gamma;  // 0: no gAMA chunk
};

std::vector<std::uint8_t> writePngKind(const SPngKind& kind, int width, int height)
{
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t size) {
            static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p))
                ->insert(static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p))->end(), data, data + size);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), kind.bitDepth,
                 kind.colourType, kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::array<png_color, 16> palette{};
    std::array<png_byte, 16> alphas{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] =
            png_color{static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 9), static_cast<png_byte>(i * 5)};
        alphas[i] = static_cast<png_byte>(i * 17);
    }
    png_color_16 key{};
    key.red = key.green = key.blue = key.gray = 3;
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    if (kind.transparency) {
        if (kind.colourType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        } else {
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    if (kind.gamma > 0) {
        png_set_gAMA(png, info, kind.gamma);
    }
    png_write_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(height));
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // Noise, that compresses little, with low bytes of 3 now and then: the transparent
            // colour occurs.
            std::uint32_t hash = static_cast<std::uint32_t>(i) * 2654435761U ^ static_cast<std::uint32_t>(y) * 40503U;
            hash ^= hash >> 13;
            hash *= 0x5BD1E995U;
            const auto value = static_cast<std::uint8_t>(hash ^ (hash >> 15));
            pixels[static_cast<std::size_t>(y) * rowBytes + i] = (i + y) % 7 == 0 ? 3 : value;
        }
        rows.push_back(pixels.data() + static_cast<std::size_t>(y) * rowBytes);
    }
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string writeFile(const TempRoot& dir, const char* name, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Reads `part` of the file row by row, and checks each row against the same part of `expected`
// at (offsetX, offsetY), then that nothing is read past it.
void expectRowsOf(const std::string& path, int reduction, SPixelRect part, const CRgbaBitmap& expected, int offsetX,
                  int offsetY)
{
    CCompressedImageRows rows;
    ASSERT_TRUE(rows.open(path));
    ASSERT_TRUE(rows.start(reduction, part));
    const int width = part.right - part.left;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * CRgbaBitmap::kBytesPerPixel);
    for (int y = part.top; y < part.bottom; ++y) {
        ASSERT_EQ(rows.nextRow(), y - part.top);
        ASSERT_TRUE(rows.readRow(row.data())) << "row " << y;
        const std::uint8_t* want = expected.pixelAt(part.left - offsetX, y - offsetY);
        for (std::size_t i = 0; i < row.size(); ++i) {
            ASSERT_EQ(row[i], want[i]) << "row " << y << " byte " << i;
        }
    }
    EXPECT_FALSE(rows.readRow(row.data())) << "past the part";
}

}  // namespace

// Decoded a row at a time, a picture gives the pixels its whole decoding gives: every PNG colour
// type, bit depth, transparency, gamma and interlacing that the simplified reader converts, and
// JPEGs of one or several scans at every reduction; a part's rows and columns only.
TEST(CompressedImageTest, RowsAreThoseOfTheWholeDecoding)
{
    TempRoot dir;
    const SPngKind kinds[] = {
        {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 0},
        {"RGB 8 with a transparent colour", PNG_COLOR_TYPE_RGB, 8, false, true, 0},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, false, 0},
        {"grey 2 with a transparent level", PNG_COLOR_TYPE_GRAY, 2, false, true, 0},
        {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, 0},
        {"palette 4 with alphas", PNG_COLOR_TYPE_PALETTE, 4, false, true, 0},
        {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, 0},
        {"grey 16 with a transparent level", PNG_COLOR_TYPE_GRAY, 16, false, true, 0},
        {"RGB 8 of gamma 1/1.8", PNG_COLOR_TYPE_RGB, 8, false, false, 1 / 1.8},
        {"RGBA 8 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, 0},
        {"RGB 16 interlaced", PNG_COLOR_TYPE_RGB, 16, true, false, 0},
        {"palette 4 with alphas interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, true, 0},
    };
    for (const SPngKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string path = writeFile(dir, "picture.png", writePngKind(kind, 37, 23));
        // The same pixels not interlaced, decoded whole: libpng's simplified reader misplaces the
        // passes of an interlaced picture of 16-bit channels.
        SPngKind plain = kind;
        plain.interlaced = false;
        const std::vector<std::uint8_t> png = writePngKind(plain, 37, 23);
        const auto image = CCompressedImage::fromMemory(png.data(), png.size());
        ASSERT_TRUE(image.has_value());
        CRgbaBitmap whole;
        ASSERT_TRUE(image->decode(whole));
        expectRowsOf(path, 1, SPixelRect{0, 0, 37, 23}, whole, 0, 0);
        expectRowsOf(path, 4, SPixelRect{5, 3, 30, 20}, whole, 0, 0);  // a PNG is never reduced
    }
    std::vector<std::uint8_t> sequential;
    ASSERT_TRUE(CJpegCompressor::compress(makeBitmap(50, 41,
                                                     [](int x, int y) {
                                                         return Rgba{static_cast<std::uint8_t>(x * 5),
                                                                     static_cast<std::uint8_t>(y * 6),
                                                                     static_cast<std::uint8_t>((x ^ y) * 4), 255};
                                                     }),
                                          90, sequential));
    const std::vector<std::uint8_t> progressive = encodeWithLibjpeg(true, 3, true);
    for (const std::vector<std::uint8_t>* jpeg : {&std::as_const(sequential), &progressive}) {
        const std::string path = writeFile(dir, "picture.jpg", *jpeg);
        const auto image = CCompressedImage::fromMemory(jpeg->data(), jpeg->size());
        ASSERT_TRUE(image.has_value());
        for (const int reduction : CCompressedImage::kReductions) {
            for (const SPixelRect wanted : {SPixelRect{0, 0, 50, 41}, SPixelRect{1, 1, 5, 4}}) {
                SCOPED_TRACE(std::to_string(image->width()) + " reduced by " + std::to_string(reduction) + ", part " +
                             std::to_string(wanted.left) + "," + std::to_string(wanted.top));
                SPixelRect part = wanted;
                CRgbaBitmap decoded;
                ASSERT_TRUE(image->decode(decoded, reduction, part));
                expectRowsOf(path, reduction, wanted, decoded, part.left, part.top);
            }
        }
    }
}

// A file that cannot be decoded is refused when it is opened, or, with its body damaged, at the
// row where the damage is found, and nothing after.
TEST(CompressedImageTest, RowsStopAtDamage)
{
    TempRoot dir;
    CCompressedImageRows rows;
    EXPECT_FALSE(rows.open((dir / "missing.png").string()));
    EXPECT_FALSE(rows.open(writeFile(dir, "text.png", {'n', 'o', 't'})));
    EXPECT_FALSE(rows.open(dir.path().string()));
    SPixelRect part{0, 0, 8, 8};
    EXPECT_FALSE(rows.start(1, part)) << "nothing opened";

    const std::vector<std::uint8_t> png =
        writePngKind(SPngKind{"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 0}, 256, 256);
    const std::vector<std::uint8_t> cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    ASSERT_TRUE(rows.open(writeFile(dir, "cut.png", cut)));
    part = SPixelRect{0, 0, 300, 300};
    ASSERT_TRUE(rows.start(1, part));
    EXPECT_EQ(part.right, 256) << "clipped to the picture";
    std::vector<std::uint8_t> row(256 * 4);
    int read = 0;
    while (read < 256 && rows.readRow(row.data())) {
        ++read;
    }
    EXPECT_GT(read, 0);
    EXPECT_LT(read, 256);
    EXPECT_FALSE(rows.readRow(row.data())) << "nothing after the damage";

    ASSERT_TRUE(rows.open(writeFile(dir, "whole.png", png)));
    SPixelRect beyond{256, 0, 270, 10};
    EXPECT_FALSE(rows.start(1, beyond)) << "a part outside the picture";
}

// Whether a file decodes whole is read to its last row: a picture whose data ends early is not
// whole, though libjpeg would make its missing rows up (and its decoder only warns), and neither is
// a PNG header with nothing behind it. The check holds a row, and the decoder's own buffers, which
// a picture of several scans or an interlaced PNG fills whole.
TEST(CompressedImageTest, OnlyAPictureThatDecodesToItsLastRowDecodes)
{
    TempRoot dir;
    const auto fileBytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const auto cutAt = [](const std::vector<std::uint8_t>& bytes, std::size_t size) {
        return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    };
    const std::string sequential = (dir / "sequential.jpg").string();
    photojpeg::writeJpeg(sequential, 256, 256, false, true);
    const std::string progressive = (dir / "progressive.jpg").string();
    photojpeg::writeJpeg(progressive, 256, 256, true, true);
    ASSERT_FALSE(HasFailure());
    const std::vector<std::uint8_t> oneScan = fileBytes(sequential);
    const std::vector<std::uint8_t> scans = fileBytes(progressive);
    const std::vector<std::uint8_t> png =
        writePngKind(SPngKind{"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 0}, 256, 256);
    const std::vector<std::uint8_t> interlaced =
        writePngKind(SPngKind{"interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, 0}, 256, 256);

    struct SCase {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool decodes;
        std::uint64_t decoderAtLeast;  // beside its rows
    };
    const SCase cases[] = {
        {"JPEG in one scan", oneScan, true, 0},
        {"JPEG in one scan cut at half", cutAt(oneScan, oneScan.size() / 2), false, 0},
        // 32 x 32 blocks of luma and 2 x 16 x 16 of colour, 128 bytes each.
        {"JPEG in several scans", scans, true, (32 * 32 + 2 * 16 * 16) * 128},
        {"JPEG in several scans cut at half", cutAt(scans, scans.size() / 2), false, 0},
        {"PNG", png, true, 0},
        {"PNG cut at half", cutAt(png, png.size() / 2), false, 0},
        {"PNG header alone", cutAt(png, 33), false, 0},
        {"interlaced PNG", interlaced, true, 256 * 256 * 4},
        {"interlaced PNG cut at half", cutAt(interlaced, interlaced.size() / 2), false, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile(dir, "picture", c.bytes);
        EXPECT_EQ(CCompressedImageRows::decodes(path), c.decodes);
        if (c.decodes) {
            const std::uint64_t decoder = CCompressedImageRows::decoderBytes(path);
            EXPECT_GE(decoder, c.decoderAtLeast);
            EXPECT_LT(decoder, c.decoderAtLeast + 256 * 1024) << "its rows and buffers, no bitmap more";
        }
    }
}

namespace {

struct RawJpeg {
    int width = 0;
    int height = 0;
    int components = 0;
    int samplingH[3] = {};
    int samplingV[3] = {};
    bool allQuantOne = true;
    std::vector<std::uint8_t> rgb;
};

// Decodes with plain libjpeg, independently of the layer's own decoder.
RawJpeg decodeWithLibjpeg(const std::vector<std::uint8_t>& jpeg)
{
    RawJpeg out;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);  // fixtures are valid: the default error exit never runs
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    out.components = cinfo.num_components;
    for (int c = 0; c < 3 && c < cinfo.num_components; ++c) {
        out.samplingH[c] = cinfo.comp_info[c].h_samp_factor;
        out.samplingV[c] = cinfo.comp_info[c].v_samp_factor;
    }
    for (const JQUANT_TBL* table : cinfo.quant_tbl_ptrs) {
        for (int i = 0; table != nullptr && i < DCTSIZE2; ++i) {
            out.allQuantOne = out.allQuantOne && table->quantval[i] == 1;
        }
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.rgb.resize(static_cast<std::size_t>(out.width * out.height * 3));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.rgb.data() + cinfo.output_scanline * out.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

}  // namespace

TEST(JpegCompressorTest, BestQuality420AndAlphaIgnored)
{
    constexpr int kSize = 32;
    // The alpha byte is meaningless to the encoder: a zero alpha must not blank the colour.
    const CRgbaBitmap bitmap = makeBitmap(kSize, kSize, [](int x, int y) {
        Rgba p = quadrant(x, y, kSize);
        p[3] = x % 2 ? 0 : 255;
        return p;
    });
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(CJpegCompressor::compress(bitmap, CJpegCompressor::kBestQuality, jpeg));
    ASSERT_GE(jpeg.size(), 3u);
    EXPECT_EQ(CCompressedImage::detectFormat(jpeg.data(), jpeg.size()), ECompressedFormat::Jpeg);

    const RawJpeg raw = decodeWithLibjpeg(jpeg);
    EXPECT_EQ(raw.width, kSize);
    EXPECT_EQ(raw.height, kSize);
    EXPECT_EQ(raw.components, 3);
    EXPECT_EQ(raw.samplingH[0], 2);
    EXPECT_EQ(raw.samplingV[0], 2);
    EXPECT_EQ(raw.samplingH[1], 1);
    EXPECT_EQ(raw.samplingV[1], 1);
    EXPECT_EQ(raw.samplingH[2], 1);
    EXPECT_EQ(raw.samplingV[2], 1);
    EXPECT_TRUE(raw.allQuantOne);  // quality 100
    for (const auto& [x, y] : {std::pair{3, 3}, {28, 3}, {3, 28}, {28, 28}, {5, 2}}) {
        const std::uint8_t* p = &raw.rgb[static_cast<std::size_t>((y * kSize + x) * 3)];
        const Rgba expected = quadrant(x, y, kSize);
        EXPECT_TRUE(near(Rgba{p[0], p[1], p[2], 255}, Rgba{expected[0], expected[1], expected[2], 255}, 6))
            << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
}

TEST(JpegCompressorTest, RoundTripThroughTheLayersDecoder)
{
    constexpr int kWidth = 40;
    constexpr int kHeight = 24;  // not a multiple of the 16-pixel block
    const CRgbaBitmap bitmap = makeBitmap(kWidth, kHeight, [](int x, int y) { return quadrant(x, y, 40); });
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(CJpegCompressor::compress(bitmap, 100, jpeg));
    const auto image = CCompressedImage::fromMemory(jpeg.data(), jpeg.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format(), ECompressedFormat::Jpeg);
    CRgbaBitmap decoded;
    ASSERT_TRUE(image->decode(decoded));
    ASSERT_EQ(decoded.width(), kWidth);
    ASSERT_EQ(decoded.height(), kHeight);
    for (const auto& [x, y] : {std::pair{2, 2}, {37, 2}, {2, 21}, {37, 21}}) {
        EXPECT_TRUE(near(at(decoded, x, y), quadrant(x, y, 40), 6)) << x << "," << y;
        EXPECT_EQ(at(decoded, x, y)[3], 255);
    }
}

TEST(JpegCompressorTest, RefusesWhatItCannotEncode)
{
    std::vector<std::uint8_t> out = {1, 2, 3};
    EXPECT_FALSE(CJpegCompressor::compress(CRgbaBitmap{}, 100, out));
    const CRgbaBitmap bitmap = makeBitmap(2, 2, [](int, int) { return Rgba{1, 2, 3, 255}; });
    EXPECT_FALSE(CJpegCompressor::compress(bitmap, 0, out));
    EXPECT_FALSE(CJpegCompressor::compress(bitmap, 101, out));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3}));
}

namespace {

// Source pixel colours that name their own position.
Rgba positional(int x, int y)
{
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0x55, 0xFF};
}

}  // namespace

TEST(BitmapPainterTest, NearestNeighbourStretch)
{
    const CRgbaBitmap source = makeBitmap(4, 2, positional);
    CRgbaBitmap target;
    ASSERT_TRUE(target.allocate(8, 6));
    CBitmapPainter(target).drawBitmap(source, SDrawRect{0, 0, 8, 6});
    // Every target pixel takes the source pixel under its centre.
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(at(target, x, y), positional(x / 2, y / 3)) << x << "," << y;
        }
    }

    CRgbaBitmap small;
    ASSERT_TRUE(small.allocate(2, 1));
    CBitmapPainter(small).drawBitmap(source, SDrawRect{0, 0, 2, 1});
    // Centres 0.5 and 1.5 map to source columns 1 and 3, row 1.
    EXPECT_EQ(at(small, 0, 0), positional(1, 1));
    EXPECT_EQ(at(small, 1, 0), positional(3, 1));
}

TEST(BitmapPainterTest, CoverageByPixelCentresAndClipping)
{
    const CRgbaBitmap source = makeBitmap(2, 2, positional);
    CRgbaBitmap target;
    ASSERT_TRUE(target.allocate(4, 4));
    // Left edge on a centre: included; right edge on a centre: excluded.
    CBitmapPainter(target).drawBitmap(source, SDrawRect{0.5f, -1.0f, 2.5f, 1.0f});
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool drawn = (x == 0 || x == 1) && y == 0;
            EXPECT_EQ(at(target, x, y)[3], drawn ? 0xFF : 0) << x << "," << y;
        }
    }
    // Row 0 of the target is the lower half of the rectangle: source row 1.
    EXPECT_EQ(at(target, 0, 0), positional(0, 1));
    EXPECT_EQ(at(target, 1, 0), positional(1, 1));

    // Entirely outside, inverted or not finite: nothing drawn, nothing read.
    CRgbaBitmap untouched;
    ASSERT_TRUE(untouched.allocate(2, 2));
    CBitmapPainter painter(untouched);
    painter.drawBitmap(source, SDrawRect{5, 5, 9, 9});
    painter.drawBitmap(source, SDrawRect{2, 0, 0, 2});
    painter.drawBitmap(source, SDrawRect{0, 0, INFINITY, 2});
    painter.drawBitmap(CRgbaBitmap{}, SDrawRect{0, 0, 2, 2});
    for (std::size_t i = 0; i < untouched.byteSize(); ++i) {
        ASSERT_EQ(untouched.pixels()[i], 0);
    }
}

TEST(BitmapPainterTest, SourceRectangleIsNeverLeft)
{
    const CRgbaBitmap source = makeBitmap(4, 4, positional);
    CRgbaBitmap target;
    ASSERT_TRUE(target.allocate(6, 2));
    // Magnified 3x from columns 1..2, row 3: every sample stays inside that rectangle.
    CBitmapPainter(target).drawBitmapRect(source, SPixelRect{1, 3, 3, 4}, SDrawRect{0, 0, 6, 2});
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(at(target, x, 0), positional(1 + x / 3, 3)) << x;
        EXPECT_EQ(at(target, x, 1), positional(1 + x / 3, 3)) << x;
    }
    // A rectangle reaching past the source is cut to the source.
    CRgbaBitmap edge;
    ASSERT_TRUE(edge.allocate(1, 1));
    CBitmapPainter(edge).drawBitmapRect(source, SPixelRect{3, 3, 10, 10}, SDrawRect{0, 0, 1, 1});
    EXPECT_EQ(at(edge, 0, 0), positional(3, 3));
}

TEST(BitmapPainterTest, SourceOverOnPremultipliedColour)
{
    const CRgbaBitmap half = makeBitmap(1, 1, [](int, int) { return Rgba{0, 0, 128, 128}; });
    const CRgbaBitmap clear = makeBitmap(1, 1, [](int, int) { return Rgba{0, 0, 0, 0}; });
    CRgbaBitmap target = makeBitmap(2, 1, [](int, int) { return Rgba{255, 0, 0, 255}; });
    CBitmapPainter painter(target);
    painter.drawBitmap(half, SDrawRect{0, 0, 1, 1});
    painter.drawBitmap(clear, SDrawRect{1, 0, 2, 1});
    EXPECT_EQ(at(target, 0, 0), (Rgba{127, 0, 128, 255}));  // 255 * 127 / 255 of the red is kept
    EXPECT_EQ(at(target, 1, 0), (Rgba{255, 0, 0, 255}));
}
