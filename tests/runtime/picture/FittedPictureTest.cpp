// A picture fitted to a canvas and looked up as it is read: the same pixels as a copy drawn at the
// canvas's size, of a JPEG only the shown rows kept, and decoded reduced when it is shown smaller.
#include "runtime/picture/CFittedPicture.h"
#include "runtime/picture/CSkiaPicture.h"

#include "platform/graphics/CCompressedImage.h"
#include "platform/graphics/CJpegCompressor.h"
#include "platform/graphics/CRgbaBitmap.h"
#include "support/LogTap.h"
#include "support/PngBytes.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pixel (x, y) of the test pictures, opaque, unlike its neighbours.
void pattern(int x, int y, std::uint8_t* p)
{
    p[0] = static_cast<std::uint8_t>(x * 11);
    p[1] = static_cast<std::uint8_t>(y * 13);
    p[2] = static_cast<std::uint8_t>((x ^ y) * 29);
    p[3] = 0xFF;
}

CRgbaBitmap patternBitmap(int width, int height)
{
    CRgbaBitmap bitmap;
    EXPECT_TRUE(bitmap.allocate(width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pattern(x, y, bitmap.pixelAt(x, y));
        }
    }
    return bitmap;
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string writeJpeg(const TempRoot& dir, const std::string& name, int width, int height)
{
    Bytes jpeg;
    EXPECT_TRUE(CJpegCompressor::compress(patternBitmap(width, height), 95, jpeg));
    const std::string path = (dir / name).string();
    writeBytes(path, jpeg);
    return path;
}

std::string writePng(const TempRoot& dir, const std::string& name, int width, int height)
{
    const CRgbaBitmap bitmap = patternBitmap(width, height);
    const Bytes png = pngbytes::encode(width, height, 4, bitmap.pixels());
    const std::string path = (dir / name).string();
    writeBytes(path, png);
    return path;
}

// Every shown pixel as 0x00RRGGBB, read a row at a time through the packet form.
std::vector<std::uint32_t> rowsOf(const CFittedPicture& fitted)
{
    std::vector<std::uint32_t> pixels;
    Bytes row(3 * static_cast<std::size_t>(fitted.width()));
    for (int y = 0; y < fitted.height(); ++y) {
        fitted.fillRowBgr(0, y, static_cast<std::uint32_t>(fitted.width()), row.data());
        for (int x = 0; x < fitted.width(); ++x) {
            const std::uint8_t* p = row.data() + 3 * x;
            pixels.push_back(std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
        }
    }
    return pixels;
}

// Shown pixels of the picture at `path` drawn as today's copies draw them: the picture fitted to the
// canvas as a whole copy, the copy stretched to the shown size.
std::vector<std::uint32_t> drawnCopy(const std::string& path, int mode, int canvasWidth, int canvasHeight,
                                     int shownWidth, int shownHeight)
{
    CSkiaPicture picture;
    EXPECT_TRUE(picture.loadImage(path));
    std::shared_ptr<IAbsPictureHandle> canvas =
        mode == CFittedPicture::Stretched ? picture.ScaleProcess(canvasWidth, canvasHeight)
        : mode == CFittedPicture::Tiled   ? picture.TileProcess(canvasWidth, canvasHeight)
                                          : picture.proportionalStretching(canvasWidth, canvasHeight);
    const std::shared_ptr<IAbsPictureHandle> shown = canvas->ScaleProcess(shownWidth, shownHeight);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < shownHeight; ++y) {
        for (int x = 0; x < shownWidth; ++x) {
            pixels.push_back(shown->GetPicPixelRGB(x, y) & 0xFFFFFF);
        }
    }
    return pixels;
}

TEST(FittedPicture, ShowsWhatACopyDrawnAtTheCanvasSizeShowsInEveryMode)
{
    TempRoot dir;
    const std::string jpeg = writeJpeg(dir, "p.jpg", 23, 17);
    const std::string png = writePng(dir, "p.png", 23, 17);
    struct Case {
        const char* what;
        int canvasWidth, canvasHeight, shownWidth, shownHeight;
    };
    const Case cases[] = {
        {"its own size", 23, 17, 23, 17},
        {"larger, odd margins", 97, 61, 97, 61},
        {"a half-pixel margin", 30, 17, 30, 17},
        {"smaller, not reduced", 15, 10, 15, 10},
        {"a canvas shown as a thumbnail", 60, 40, 50, 33},
        {"a thin canvas", 12, 64, 12, 64},
    };
    for (const Case& c : cases) {
        for (const std::string& path : {jpeg, png}) {
            for (int mode : {CFittedPicture::Stretched, CFittedPicture::Tiled, CFittedPicture::Letterboxed}) {
                SCOPED_TRACE(std::string(c.what) + " " + path + " mode " + std::to_string(mode));
                CFittedPicture fitted;
                ASSERT_TRUE(fitted.open(path, mode, c.canvasWidth, c.canvasHeight, c.shownWidth, c.shownHeight));
                ASSERT_EQ(fitted.reduction(), 1);
                ASSERT_EQ(fitted.width(), c.shownWidth);
                ASSERT_EQ(fitted.height(), c.shownHeight);
                const std::vector<std::uint32_t> expected =
                    drawnCopy(path, mode, c.canvasWidth, c.canvasHeight, c.shownWidth, c.shownHeight);
                EXPECT_EQ(rowsOf(fitted), expected);
                CRgbaBitmap drawn;
                ASSERT_TRUE(fitted.draw(drawn));
                for (int i = 0; i < c.shownWidth * c.shownHeight; ++i) {
                    ASSERT_EQ(drawn.argbAt(i % c.shownWidth, i / c.shownWidth) & 0xFFFFFF, expected[i]) << i;
                }
            }
        }
    }
}

// Letterboxed pictures worked out by hand: a canvas pixel shows the picture's pixel under its centre,
// the drawn rectangle centred without rounding (-1: black).
TEST(FittedPicture, LetterboxedPixelsAreThoseUnderTheirCentres)
{
    struct Case {
        const char* what;
        int canvasWidth, canvasHeight;
        std::vector<int> columns, rows;
    };
    const Case cases[] = {
        // 4 x 2 into 3 x 2: drawn 3 x 1 from row 0.5. Row 0's centre is the top of the drawn
        // rectangle, so it shows the picture's row 0 (one drawn from row 0 would show row 1).
        {"3 x 2", 3, 2, {0, 2, 3}, {0, -1}},
        // 4 x 2 into 8 x 5: drawn 8 x 4 from row 0.5; rows 0 to 3 sample 0, 0.5, 1 and 1.5.
        {"8 x 5", 8, 5, {0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 1, 1, -1}},
        // 4 x 2 into 7 x 5: drawn 7 x 3 (3.5 truncated) from row 1; columns at 4/7 of a pixel each.
        {"7 x 5", 7, 5, {0, 0, 1, 2, 2, 3, 3}, {-1, 0, 1, 1, -1}},
    };
    const CRgbaBitmap picture = patternBitmap(4, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFittedPicture fitted;
        ASSERT_TRUE(fitted.fit(picture, CFittedPicture::Letterboxed, c.canvasWidth, c.canvasHeight, c.canvasWidth,
                               c.canvasHeight));
        Bytes row(3 * static_cast<std::size_t>(c.canvasWidth));
        for (int y = 0; y < c.canvasHeight; ++y) {
            fitted.fillRowBgr(0, y, static_cast<std::uint32_t>(c.canvasWidth), row.data());
            for (int x = 0; x < c.canvasWidth; ++x) {
                std::uint8_t p[4] = {0, 0, 0, 0};
                if (c.rows[y] >= 0 && c.columns[x] >= 0) {
                    pattern(c.columns[x], c.rows[y], p);
                }
                EXPECT_EQ((Bytes{row[3 * x], row[3 * x + 1], row[3 * x + 2]}), (Bytes{p[2], p[1], p[0]}))
                    << x << "," << y;
            }
        }
    }
}

// Past the shown size on either side, and above or below it, the pixels are black.
TEST(FittedPicture, PixelsOutsideTheShownSizeAreBlack)
{
    CFittedPicture fitted;
    ASSERT_TRUE(fitted.fit(patternBitmap(4, 2), CFittedPicture::Stretched, 8, 4, 8, 4));
    Bytes wide(3 * 12, 0xEE);
    fitted.fillRowBgr(-2, 1, 12, wide.data());
    EXPECT_EQ(Bytes(wide.begin(), wide.begin() + 6), Bytes(6, 0));
    EXPECT_EQ(Bytes(wide.end() - 6, wide.end()), Bytes(6, 0));
    std::uint8_t first[4];
    pattern(0, 0, first);
    EXPECT_EQ((Bytes{wide[6], wide[7], wide[8]}), (Bytes{first[2], first[1], first[0]}));
    for (const int y : {-1, 4}) {
        Bytes outside(3 * 8, 0xEE);
        fitted.fillRowBgr(0, y, 8, outside.data());
        EXPECT_EQ(outside, Bytes(3 * 8, 0)) << y;
    }
}

// A JPEG keeps only the rows and columns it shows, decoded a band at a time: the same pixels as
// the picture decoded whole, for less than its bitmap. Shown at half its size or less it is decoded
// reduced.
TEST(FittedPicture, JpegKeepsOnlyItsShownPixelsAndIsDecodedNoLargerThanShown)
{
    TempRoot dir;
    // 2048 x 1200: 9.4 MiB as a bitmap, more than one band.
    const std::string large = writeJpeg(dir, "large.jpg", 2048, 1200);
    CRgbaBitmap whole;
    {
        const auto image = CCompressedImage::fromFile(large);
        ASSERT_TRUE(image.has_value());
        ASSERT_TRUE(image->decode(whole));
    }
    struct Case {
        int mode, canvasWidth, canvasHeight;
        std::size_t keptBytes;
    };
    const Case cases[] = {
        {CFittedPicture::Stretched, 2048, 1199, 2048u * 1199 * 3},  // every row but one
        {CFittedPicture::Stretched, 1500, 700, 1500u * 700 * 3},    // fewer rows and columns
        {CFittedPicture::Tiled, 3000, 1300, 2048u * 1200 * 3},      // the whole picture, repeated
        {CFittedPicture::Letterboxed, 1100, 1100, 1100u * 644 * 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.canvasWidth) + "x" +
                     std::to_string(c.canvasHeight));
        CFittedPicture fitted;
        ASSERT_TRUE(fitted.open(large, c.mode, c.canvasWidth, c.canvasHeight));
        EXPECT_EQ(fitted.reduction(), 1);
        EXPECT_EQ(fitted.keptBytes(), c.keptBytes);
        CFittedPicture reference;
        ASSERT_TRUE(reference.fit(whole, c.mode, c.canvasWidth, c.canvasHeight, c.canvasWidth, c.canvasHeight));
        ASSERT_EQ(rowsOf(fitted), rowsOf(reference));
    }

    struct Reduced {
        int mode, canvasWidth, canvasHeight, shownWidth, shownHeight, reduction;
    };
    const std::string small = writeJpeg(dir, "small.jpg", 400, 300);
    const Reduced reduced[] = {
        {CFittedPicture::Stretched, 200, 150, 200, 150, 2},
        {CFittedPicture::Stretched, 201, 150, 201, 150, 1},  // a column more than half
        {CFittedPicture::Stretched, 1600, 1200, 50, 37, 8},  // a large canvas shown small
        {CFittedPicture::Tiled, 200, 150, 200, 150, 1},      // tiles at the picture's own size
        {CFittedPicture::Tiled, 1600, 1200, 400, 300, 4},    // the tiled canvas as a quarter-size thumbnail
        {CFittedPicture::Letterboxed, 400, 75, 400, 75, 4},  // drawn 100 x 75
    };
    for (const Reduced& c : reduced) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.canvasWidth) + "x" +
                     std::to_string(c.canvasHeight) + " shown " + std::to_string(c.shownWidth) + "x" +
                     std::to_string(c.shownHeight));
        CFittedPicture fitted;
        ASSERT_TRUE(fitted.open(small, c.mode, c.canvasWidth, c.canvasHeight, c.shownWidth, c.shownHeight));
        EXPECT_EQ(fitted.reduction(), c.reduction);
        EXPECT_LE(fitted.keptBytes(), std::size_t(400 / c.reduction) * (300 / c.reduction) * 3);
    }
}

TEST(FittedPicture, WhatCannotBeFittedIsRefused)
{
    TempRoot dir;
    const std::string jpeg = writeJpeg(dir, "p.jpg", 8, 8);
    const std::string text = (dir / "not.jpg").string();
    writeBytes(text, Bytes{'n', 'o', 't'});
    LogTap::Capture quiet;
    struct Case {
        const std::string* path;
        int mode, canvasWidth, canvasHeight, shownWidth, shownHeight;
    };
    const Case cases[] = {
        {&jpeg, 3, 8, 8, 8, 8},   // no such mode
        {&jpeg, -1, 8, 8, 8, 8},  // nor this
        {&jpeg, 0, 0, 8, 8, 8},   // an empty canvas
        {&jpeg, 0, 8, 8, 8, -1},  // an empty shown size
        {&text, 0, 8, 8, 8, 8},   // no picture
    };
    for (const Case& c : cases) {
        CFittedPicture fitted;
        EXPECT_FALSE(fitted.open(*c.path, c.mode, c.canvasWidth, c.canvasHeight, c.shownWidth, c.shownHeight))
            << *c.path << " mode " << c.mode;
        EXPECT_EQ(fitted.width(), 0);
        CRgbaBitmap drawn;
        EXPECT_FALSE(fitted.draw(drawn));
    }
}

}  // namespace
