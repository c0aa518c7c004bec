/*
 * Checks whole-picture work (loading, saving, scaling, tiling, letterboxing, cropping and packing
 * pixels into a buffer) and the decoding of just the part of a file that is shown. Source pictures
 * are made in memory: positional writes a pixel's coordinates into its colour, so a wrong result
 * tells which source pixel it came from. PNG sources are compared exactly, while colours that went
 * through JPEG are compared with a tolerance unless both sides decode the same file. LogCapture
 * takes in the log lines, since several failures are reported there as well as by the result.
 */
#include "runtime/picture/CShownPicture.h"
#include "runtime/picture/CSkiaPicture.h"
#include "support/LogTap.h"

#include "platform/graphics/CJpegCompressor.h"
#include "platform/graphics/CRgbaBitmap.h"

#include "support/PngBytes.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <jpeglib.h>
#include <cstdio>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

// Routes the default logger into a string ("<level> <message>" lines) for one test.
class LogCapture {
public:
    std::string text() const { return m_capture.text("%l %v"); }
    // The pattern may match anywhere in the captured lines, which start with the level, as in
    // "error save to file failed". It is a regular expression, so a literal dot must be escaped to
    // match just a dot.
    bool matches(const std::string& pattern) const { return std::regex_search(text(), std::regex(pattern)); }

private:
    LogTap::Capture m_capture;
};

// Calls pixel row by row from the top and gathers four bytes each time, red first and alpha last,
// not premultiplied; PNG keeps the values exactly.
Bytes makePng(int width, int height, const std::function<Rgba(int, int)>& pixel)
{
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixel(x, y);
            raw.insert(raw.end(), p.begin(), p.end());
        }
    }
    return pngbytes::encode(width, height, 4, raw.data());
}

Bytes makeJpeg(int width, int height, const std::function<Rgba(int, int)>& pixel)
{
    CRgbaBitmap bitmap;
    EXPECT_TRUE(bitmap.allocate(width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixel(x, y);
            std::copy(p.begin(), p.end(), bitmap.pixelAt(x, y));
        }
    }
    Bytes jpeg;
    // Even at quality 100 JPEG changes values slightly, so callers compare through nearArgb or
    // against another decoding of the same file.
    EXPECT_TRUE(CJpegCompressor::compress(bitmap, 100, jpeg));
    return jpeg;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Turns red, green, blue, alpha bytes into the form that GetPicPixelRGB returns: {0x11, 0x22,
// 0x33, 0xFF} becomes 0xFF112233.
std::uint32_t argb(const Rgba& p)
{
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// Pixels that name their own position, fully opaque.
Rgba positional(int x, int y)
{
    // Pixel (2, 1) becomes {2, 1, 0x5A, 0xFF}. Coordinates are cut to a byte, so positions 256
    // apart look alike: x = 300 gives 44.
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0x5A, 0xFF};
}

std::shared_ptr<CSkiaPicture> pictureOf(int width, int height, const std::function<Rgba(int, int)>& pixel = positional)
{
    auto picture = std::make_shared<CSkiaPicture>();
    const Bytes png = makePng(width, height, pixel);
    EXPECT_TRUE(picture->loadImage(png.data(), png.size()));
    return picture;
}

// Within JPEG tolerance, per channel of 0xAARRGGBB.
bool nearArgb(std::uint32_t a, std::uint32_t b, int tolerance = 6)
{
    // Visits blue, green, red and alpha at shifts 0, 8, 16 and 24. The channels are cast to int
    // first, because an unsigned difference below zero would wrap; a difference equal to the
    // tolerance still passes.
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
            return false;
        }
    }
    return true;
}

// Flat blocks of colour, so JPEG keeps them.
Rgba blocks(int x, int y)
{
    // The colours meet at x = 8 and y = 8, the edges of JPEG's 8 x 8 blocks. At a reduction to an
    // eighth each block therefore becomes one pixel of about its own colour.
    if (y < 8) {
        return x < 8 ? Rgba{230, 30, 30, 255} : Rgba{30, 230, 30, 255};
    }
    return x < 8 ? Rgba{30, 30, 230, 255} : Rgba{200, 200, 200, 255};
}

// When the header is not read as three components, the sampling factors stay 0 and the checks
// against 2 and 1 fail; bestQuality alone would stay true.
struct JpegHeader {
    int lumaH = 0, lumaV = 0, chromaH = 0, chromaV = 0;
    bool bestQuality = true;  // every quantisation step 1
};

// Read with plain libjpeg, independently of the picture's decoder.
JpegHeader readJpegHeader(const Bytes& jpeg)
{
    JpegHeader header;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before jpeg_create_decompress, which already reports
    // through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && cinfo.num_components == 3) {
        header.lumaH = cinfo.comp_info[0].h_samp_factor;
        header.lumaV = cinfo.comp_info[0].v_samp_factor;
        header.chromaH = cinfo.comp_info[1].h_samp_factor;
        header.chromaV = cinfo.comp_info[2].v_samp_factor;
        for (const JQUANT_TBL* table : cinfo.quant_tbl_ptrs) {
            // libjpeg leaves unused table slots null, so the pointer is tested before the first
            // element is read. One step other than 1 in a used table clears bestQuality for good.
            for (int i = 0; table != nullptr && i < DCTSIZE2; ++i) {
                header.bestQuality = header.bestQuality && table->quantval[i] == 1;
            }
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return header;
}

}  // namespace

// ---- loading ----------------------------------------------------------------

TEST(CSkiaPictureTest, NewPictureIsEmpty)
{
    CSkiaPicture picture;
    EXPECT_EQ(picture.GetWidth(), 0u);
    EXPECT_EQ(picture.GetHeight(), 0u);
    EXPECT_FALSE(picture.isDataVaild());
    EXPECT_EQ(picture.getImageChannels(), 3u);
    LogCapture log;
    EXPECT_EQ(picture.GetPicPixelRGB(0, 0), 0u);
}

TEST(CSkiaPictureTest, LoadsPngAndJpegFromFileAndMemory)
{
    TempRoot dir;
    const Rgba p00{0x11, 0x22, 0x33, 0xFF};
    const Rgba p21{0xA0, 0xB0, 0xC0, 0xFF};
    const Bytes png = makePng(3, 2, [&](int x, int y) { return x == 2 && y == 1 ? p21 : p00; });
    const Bytes jpeg = makeJpeg(16, 16, blocks);
    writeFile(dir / "a.png", png);
    writeFile(dir / "b.png", jpeg);  // a JPEG under a PNG name: the bytes decide

    CSkiaPicture fromPngFile;
    ASSERT_TRUE(fromPngFile.loadImage((dir / "a.png").string()));
    CSkiaPicture fromPngMemory;
    Bytes copy = png;
    ASSERT_TRUE(fromPngMemory.loadImage(copy.data(), copy.size()));
    std::fill(copy.begin(), copy.end(), 0);  // the bytes are not needed after the call
    for (const CSkiaPicture* picture : {&fromPngFile, &fromPngMemory}) {
        EXPECT_EQ(picture->GetWidth(), 3u);
        EXPECT_EQ(picture->GetHeight(), 2u);
        EXPECT_TRUE(picture->isDataVaild());
        EXPECT_EQ(picture->GetPicPixelRGB(0, 0), 0xFF112233u);
        EXPECT_EQ(picture->GetPicPixelRGB(2, 1), 0xFFA0B0C0u);
        EXPECT_EQ(picture->GetPicPixelRGB(1, 1), 0xFF112233u);
    }

    CSkiaPicture fromJpegFile;
    ASSERT_TRUE(fromJpegFile.loadImage((dir / "b.png").string()));
    CSkiaPicture fromJpegMemory;
    ASSERT_TRUE(fromJpegMemory.loadImage(jpeg.data(), jpeg.size()));
    for (const CSkiaPicture* picture : {&fromJpegFile, &fromJpegMemory}) {
        ASSERT_EQ(picture->GetWidth(), 16u);
        ASSERT_EQ(picture->GetHeight(), 16u);
        // One probe inside each 8 x 8 block, away from the borders at 8, where neighbouring
        // colours can blend.
        for (const auto& [x, y] : {std::pair{1, 1}, {14, 1}, {1, 14}, {14, 14}}) {
            EXPECT_TRUE(nearArgb(picture->GetPicPixelRGB(x, y), argb(blocks(x, y))))
                << x << "," << y << std::hex << " " << picture->GetPicPixelRGB(x, y);
        }
    }
}

TEST(CSkiaPictureTest, ALaterLoadReplacesThePicture)
{
    auto picture = pictureOf(2, 2);
    const Bytes other = makePng(5, 1, [](int, int) { return Rgba{1, 2, 3, 255}; });
    ASSERT_TRUE(picture->loadImage(other.data(), other.size()));
    EXPECT_EQ(picture->GetWidth(), 5u);
    EXPECT_EQ(picture->GetHeight(), 1u);
    EXPECT_EQ(picture->GetPicPixelRGB(4, 0), 0xFF010203u);
}

TEST(CSkiaPictureTest, DecodeFailuresAreLoggedAndKeepThePicture)
{
    TempRoot dir;
    const Bytes png = makePng(8, 8, [](int x, int) { return Rgba{static_cast<std::uint8_t>(x * 20), 9, 9, 255}; });
    const Bytes garbage(100, 0x42);
    const Bytes truncated(png.begin(), png.end() - 20);  // header intact, pixel data cut short
    writeFile(dir / "garbage.jpg", garbage);
    writeFile(dir / "truncated.png", truncated);
    const std::string missing = (dir / "missing.png").string();

    struct Case {
        const char* name;
        std::function<bool(CSkiaPicture&)> load;
        std::string log;
    };
    // A load has two stages with a message each. Bytes that cannot be recognised as an image give
    // "Failed to decode image", followed by the path when they came from a file; the memory
    // patterns end in a line break right after the number, which shows that no path follows. An
    // intact header with short pixel data gets further and gives "Failed to convert image to
    // bitmap".
    const std::vector<Case> cases = {
        {"missing file", [&](CSkiaPicture& p) { return p.loadImage(missing); },
         "error Failed to decode image loadImage:\\d+ path:" + missing},
        {"garbage file", [&](CSkiaPicture& p) { return p.loadImage((dir / "garbage.jpg").string()); },
         "error Failed to decode image loadImage:\\d+ path:.*garbage\\.jpg"},
        {"truncated file", [&](CSkiaPicture& p) { return p.loadImage((dir / "truncated.png").string()); },
         "error Failed to convert image to bitmap loadImage:\\d+"},
        {"garbage memory", [&](CSkiaPicture& p) { return p.loadImage(garbage.data(), garbage.size()); },
         "error Failed to decode image loadImage:\\d+\n"},
        {"null memory", [&](CSkiaPicture& p) { return p.loadImage(nullptr, 0); },
         "error Failed to decode image loadImage:\\d+\n"},
        {"truncated memory", [&](CSkiaPicture& p) { return p.loadImage(truncated.data(), truncated.size()); },
         "error Failed to convert image to bitmap loadImage:\\d+"},
    };
    for (const Case& c : cases) {
        // A fresh 3 x 2 picture for each case, so that the checks below show the failed load left
        // its size and pixels alone.
        auto picture = pictureOf(3, 2);
        LogCapture log;
        EXPECT_FALSE(c.load(*picture)) << c.name;
        EXPECT_TRUE(log.matches(c.log)) << c.name << ": " << log.text();
        EXPECT_EQ(picture->GetWidth(), 3u) << c.name;
        EXPECT_EQ(picture->GetHeight(), 2u) << c.name;
        EXPECT_EQ(picture->GetPicPixelRGB(2, 1), argb(positional(2, 1))) << c.name;
    }
}

// ---- saving -----------------------------------------------------------------

TEST(CSkiaPictureTest, SavesJpegWhateverTheName)
{
    TempRoot dir;
    auto picture = std::make_shared<CSkiaPicture>();
    const Bytes png = makePng(16, 16, blocks);
    ASSERT_TRUE(picture->loadImage(png.data(), png.size()));
    const auto path = dir / "saved.png";
    ASSERT_TRUE(picture->saveImage(path.string()));

    const Bytes saved = readFile(path);
    // Guards the indexing below, as readFile gives an empty result for a file that is not there. A
    // JPEG starts with the marker FF D8, and the next marker opens with FF.
    ASSERT_GE(saved.size(), 3u);
    EXPECT_EQ(saved[0], 0xFF);
    EXPECT_EQ(saved[1], 0xD8);
    EXPECT_EQ(saved[2], 0xFF);
    const JpegHeader header = readJpegHeader(saved);
    EXPECT_EQ(header.lumaH, 2);  // 4:2:0
    EXPECT_EQ(header.lumaV, 2);
    EXPECT_EQ(header.chromaH, 1);
    EXPECT_EQ(header.chromaV, 1);
    EXPECT_TRUE(header.bestQuality);
    CSkiaPicture back;
    ASSERT_TRUE(back.loadImage(path.string()));
    ASSERT_EQ(back.GetWidth(), 16u);
    ASSERT_EQ(back.GetHeight(), 16u);
    for (int y = 0; y < 16; y += 5) {
        for (int x = 0; x < 16; x += 5) {
            // The probes at 0, 5, 10 and 15 fall twice in each block both ways. They may differ by
            // 12, twice the default, as shared chroma samples blur the colours towards the block
            // borders.
            EXPECT_TRUE(nearArgb(back.GetPicPixelRGB(x, y), picture->GetPicPixelRGB(x, y), 12))
                << x << "," << y << std::hex << " " << back.GetPicPixelRGB(x, y);
        }
    }
}

TEST(CSkiaPictureTest, SaveFailures)
{
    TempRoot dir;
    {
        LogCapture log;
        CSkiaPicture empty;
        // An empty picture fails before the file is created, so no empty file is left behind.
        EXPECT_FALSE(empty.saveImage((dir / "empty.jpg").string()));
        EXPECT_TRUE(log.matches("error peekPixels failed, saveImage:\\d+")) << log.text();
        EXPECT_FALSE(std::filesystem::exists(dir / "empty.jpg"));
    }
    {
        LogCapture log;
        auto picture = pictureOf(2, 2);
        // The folder is not made for the caller; the picture itself has pixels here, and the
        // failure comes from the file step with its own message.
        EXPECT_FALSE(picture->saveImage((dir / "no-such-folder" / "x.jpg").string()));
        EXPECT_TRUE(log.matches("error save to file failed, saveImage:\\d+")) << log.text();
    }
}

// ---- single pixels ----------------------------------------------------------

TEST(CSkiaPictureTest, PixelsOutsideThePictureAreZeroAndLogged)
{
    auto picture = pictureOf(3, 2);
    EXPECT_EQ(picture->GetPicPixelRGB(2, 1), 0xFF02015Au);
    // Just outside on each of the four sides, then outside both ways. Width and height themselves
    // are already outside: 3 columns are 0 to 2.
    for (const auto& [x, y] : {std::pair{-1, 0}, {3, 0}, {0, 2}, {0, -1}, {-5, 9}}) {
        LogCapture log;
        EXPECT_EQ(picture->GetPicPixelRGB(x, y), 0u);
        const std::string expected = "error GetPicPixelRGB:\\d+ Pixel coordinates are out of bounds\\. x" +
                                     std::to_string(x) + " y" + std::to_string(y) + " w3 h2";
        EXPECT_TRUE(log.matches(expected)) << log.text();
    }
}

TEST(CSkiaPictureTest, PremultipliedAlphaIsReported)
{
    auto picture = pictureOf(2, 1, [](int x, int) { return x == 0 ? Rgba{255, 255, 255, 0} : Rgba{200, 100, 0, 128}; });
    EXPECT_EQ(picture->GetPicPixelRGB(0, 0), 0u);           // fully transparent reads as nothing
    // 200 * 128 / 255 = 100.4 is stored as 100 = 0x64 and 100 * 128 / 255 = 50.2 as 50 = 0x32;
    // alpha stays 0x80.
    EXPECT_EQ(picture->GetPicPixelRGB(1, 0), 0x80643200u);  // 200, 100 scaled by 128 / 255
}

// ---- new pictures -----------------------------------------------------------

namespace {

void expectSize(const std::shared_ptr<IAbsPictureHandle>& picture, std::uint32_t width, std::uint32_t height)
{
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetWidth(), width);
    EXPECT_EQ(picture->GetHeight(), height);
}

}  // namespace

TEST(CSkiaPictureTest, ScaleStretchesWithNearestPixels)
{
    auto source = pictureOf(4, 2);
    const auto up = source->ScaleProcess(8, 6);
    expectSize(up, 8, 6);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Twice as wide and three times as high, so a source pixel fills 2 x 3 result pixels:
            // (5, 4) shows (2, 1).
            ASSERT_EQ(up->GetPicPixelRGB(x, y), argb(positional(x / 2, y / 3))) << x << "," << y;
        }
    }
    const auto down = source->ScaleProcess(2, 1);
    expectSize(down, 2, 1);
    // Sampling is at pixel centres. Halving both ways maps the centres 0.5 and 1.5 to 1.0 and 3.0,
    // so columns 1 and 3 are taken, and the one row comes from source row 1.
    EXPECT_EQ(down->GetPicPixelRGB(0, 0), argb(positional(1, 1)));
    EXPECT_EQ(down->GetPicPixelRGB(1, 0), argb(positional(3, 1)));
    expectSize(source, 4, 2);  // the source is untouched
    EXPECT_EQ(source->GetPicPixelRGB(3, 1), argb(positional(3, 1)));
}

TEST(CSkiaPictureTest, ScaleByFactor)
{
    expectSize(pictureOf(101, 51)->ScaleProcess(0.5), 50, 25);  // 50.5 x 25.5 truncated
    const auto doubled = pictureOf(3, 2)->ScaleProcess(2.0);
    expectSize(doubled, 6, 4);
    EXPECT_EQ(doubled->GetPicPixelRGB(5, 3), argb(positional(2, 1)));
    EXPECT_EQ(doubled->GetPicPixelRGB(2, 1), argb(positional(1, 0)));
}

TEST(CSkiaPictureTest, SameSizeResultsKeepTheirPixelsWhenTheSourceIsReloaded)
{
    auto source = pictureOf(4, 3);
    // Six ways to ask for the size the picture already has. 4 * 0.995 = 3.98 would be cut to 3,
    // yet 4 is expected: a factor this close to 1 leaves the size alone.
    const std::vector<std::shared_ptr<IAbsPictureHandle>> results = {
        source->ScaleProcess(1.005), source->ScaleProcess(0.995),          source->ScaleProcess(4, 3),
        source->TileProcess(4, 3),   source->proportionalStretching(4, 3), source->crop(0, 0, 4, 3)};
    const Bytes other = makePng(4, 3, [](int, int) { return Rgba{9, 9, 9, 255}; });
    // Reloading the source must not reach the results, so they cannot be views of pixels that the
    // source overwrites in place.
    ASSERT_TRUE(source->loadImage(other.data(), other.size()));
    for (std::size_t i = 0; i < results.size(); ++i) {
        expectSize(results[i], 4, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                ASSERT_EQ(results[i]->GetPicPixelRGB(x, y), argb(positional(x, y))) << i << ": " << x << "," << y;
            }
        }
    }
}

TEST(CSkiaPictureTest, TileRepeatsTheSourceAndClipsTheLastTiles)
{
    auto source = pictureOf(100, 50);
    const auto tiled = source->TileProcess(250, 120);
    expectSize(tiled, 250, 120);
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 250; ++x) {
            // Two whole tiles and half of a third fit across, two whole and 20 rows of a third fit
            // down. Pixel (230, 110) repeats (30, 10).
            ASSERT_EQ(tiled->GetPicPixelRGB(x, y), argb(positional(x % 100, y % 50))) << x << "," << y;
        }
    }
}

TEST(CSkiaPictureTest, ProportionalStretchingLetterboxes)
{
    struct Case {
        int sourceWidth, sourceHeight;
        int left, top, right, bottom;  // where the picture lands in 1920 x 1080
    };
    // The smaller of the two ratios is used and the rest is split evenly. 100 x 100 grows by
    // min(19.2, 10.8) to 1080 x 1080 with (1920 - 1080) / 2 = 420 left over on each side; 200 x
    // 100 grows by 9.6 to 1920 x 960 with 60 above and below. Right and bottom are one past the
    // last drawn pixel.
    for (const Case& c : {Case{100, 100, 420, 0, 1500, 1080}, Case{200, 100, 0, 60, 1920, 1020}}) {
        const std::string name = std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight);
        auto source = pictureOf(c.sourceWidth, c.sourceHeight);
        const auto fitted = source->proportionalStretching(1920, 1080);
        expectSize(fitted, 1920, 1080);
        const auto at = [&](int x, int y) { return fitted->GetPicPixelRGB(x, y); };
        const int lastX = c.sourceWidth - 1;
        const int lastY = c.sourceHeight - 1;
        // Corners of the drawn rectangle show the source's corners.
        EXPECT_EQ(at(c.left, c.top), argb(positional(0, 0))) << name;
        EXPECT_EQ(at(c.right - 1, c.top), argb(positional(lastX, 0))) << name;
        EXPECT_EQ(at(c.left, c.bottom - 1), argb(positional(0, lastY))) << name;
        EXPECT_EQ(at(c.right - 1, c.bottom - 1), argb(positional(lastX, lastY))) << name;
        // The border stays transparent black.
        LogCapture quiet;  // the out-of-rectangle probes below may be off the picture for one case
        if (c.left > 0) {
            EXPECT_EQ(at(c.left - 1, c.top), 0u) << name;
            EXPECT_EQ(at(c.right, c.bottom - 1), 0u) << name;
        }
        if (c.top > 0) {
            EXPECT_EQ(at(c.left, c.top - 1), 0u) << name;
            EXPECT_EQ(at(c.right - 1, c.bottom), 0u) << name;
        }
    }
}

TEST(CSkiaPictureTest, ProportionalStretchingOnAHalfPixel)
{
    // 4x2 into 3x2: drawn 3x1 at (0, 0.5), not rounded to a whole row. Row 0 (centre
    // 0.5) is drawn; its centre is the top of the drawn rectangle, so it samples
    // source row 0 where a rectangle at (0, 0) would sample row 1.
    const auto fitted = pictureOf(4, 2)->proportionalStretching(3, 2);
    expectSize(fitted, 3, 2);
    // The three centres 0.5, 1.5 and 2.5 scaled by 4 / 3 fall at 0.67, 2.0 and 3.33, so source
    // columns 0, 2 and 3 are drawn and column 1 is skipped.
    EXPECT_EQ(fitted->GetPicPixelRGB(0, 0), argb(positional(0, 0)));
    EXPECT_EQ(fitted->GetPicPixelRGB(1, 0), argb(positional(2, 0)));
    EXPECT_EQ(fitted->GetPicPixelRGB(2, 0), argb(positional(3, 0)));
    for (int x = 0; x < 3; ++x) {
        // Row 1 has its centre at 1.5, exactly the lower edge of the rectangle drawn from 0.5 to
        // 1.5. That edge is not part of it, so the row stays transparent.
        EXPECT_EQ(fitted->GetPicPixelRGB(x, 1), 0u) << x;
    }
}

TEST(CSkiaPictureTest, CropCutsAndClampsToTheSource)
{
    auto source = pictureOf(100, 100);
    // Columns 90 to 139 are asked for and 90 to 99 exist, so the width is cut to 10; the 50 rows
    // fit and stay.
    const auto edge = source->crop(90, 0, 50, 50);
    expectSize(edge, 10, 50);
    EXPECT_EQ(edge->GetPicPixelRGB(0, 0), argb(positional(90, 0)));
    EXPECT_EQ(edge->GetPicPixelRGB(9, 49), argb(positional(99, 49)));

    const auto inner = source->crop(10, 20, 3, 2);
    expectSize(inner, 3, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(inner->GetPicPixelRGB(x, y), argb(positional(10 + x, 20 + y)));
        }
    }
    expectSize(source->crop(101, 0, 1, 1), 0, 0);
    expectSize(source->crop(0, 101, 1, 1), 0, 0);
}

TEST(CSkiaPictureTest, SizesThatCannotBeMadeGiveEmptyPictures)
{
    auto source = pictureOf(4, 4);
    CSkiaPicture empty;
    LogCapture log;
    // Each of these must return a picture object without data, so a caller can chain operations
    // without testing for null. The factor 0.1 makes 0.4 pixels, cut to 0; a crop starting at x =
    // 4 has no column left in a picture 4 wide; and a negative crop start is refused, not moved to
    // 0.
    const std::vector<std::pair<const char*, std::shared_ptr<IAbsPictureHandle>>> results = {
        {"scale to zero width", source->ScaleProcess(0, 10)},
        {"scale to negative", source->ScaleProcess(-1, 5)},
        {"scale too large", source->ScaleProcess(CRgbaBitmap::kMaxDimension + 1, 1)},
        {"negative factor", source->ScaleProcess(-1.0)},
        {"factor to nothing", source->ScaleProcess(0.1)},
        {"huge factor", source->ScaleProcess(1e12)},
        {"tile to nothing", source->TileProcess(0, 5)},
        {"fit to nothing", source->proportionalStretching(0, 0)},
        {"crop at the right edge", source->crop(4, 0, 2, 2)},
        {"crop of no width", source->crop(1, 1, 0, 2)},
        {"crop from negative x", source->crop(-1, 0, 2, 2)},
        {"scale of empty", empty.ScaleProcess(4, 4)},
        {"factor of empty", empty.ScaleProcess(2.0)},
        {"tile of empty", empty.TileProcess(4, 4)},
        {"fit of empty", empty.proportionalStretching(4, 4)},
        {"crop of empty", empty.crop(0, 0, 1, 1)},
    };
    for (const auto& [name, result] : results) {
        ASSERT_TRUE(result) << name;
        EXPECT_FALSE(result->isDataVaild()) << name;
        EXPECT_EQ(result->GetWidth(), 0u) << name;
    }
    expectSize(source, 4, 4);
}

// ---- packed conversion ------------------------------------------------------

namespace {

// White, red, blue and a mix of 128 / 1 / 255, in that order along one row.
std::shared_ptr<CSkiaPicture> conversionPicture()
{
    const Rgba row[] = {{255, 255, 255, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}, {128, 1, 255, 255}};
    return pictureOf(4, 1, [&](int x, int) { return row[x]; });
}

}  // namespace

TEST(CSkiaPictureTest, PackedLayoutsOfEachMode)
{
    struct Case {
        int mode;
        Bytes expected;
    };
    // A pixel takes 3 bytes in the first mode, 4 in the second and 5 in the third, so the four
    // pixels fill 12, 16 and 20 bytes.
    const std::vector<Case> cases = {
        {IAbsPictureHandle::kPack8Bit,
         {0xFF, 0xFF, 0xFF, /**/ 0x00, 0x00, 0xFF, /**/ 0xFF, 0x00, 0x00, /**/ 0xFF, 0x01, 0x80}},
        {IAbsPictureHandle::kPack10Bit,
         {0xFF, 0xFF, 0xFF, 0x3F, /**/ 0x00, 0x00, 0xF0, 0x3F, /**/ 0xFF, 0x03, 0x00, 0x00, /**/ 0xFF, 0x13, 0x10,
          0x20}},
        {IAbsPictureHandle::kPack12Bit,
         {0xFF,      0xFF, 0xFF, 0xFF, 0x0F, /**/ 0x00, 0x00, 0x00, 0xFF, 0x0F, /**/ 0xFF, 0x0F, 0x00, 0x00, 0x00,
          /**/ 0xFF, 0x0F, 0x01, 0x07, 0x08}},
    };
    auto picture = conversionPicture();
    for (const Case& c : cases) {
        Bytes buffer(c.expected.size() + 8, 0xEE);  // the tail must stay untouched
        LogCapture log;
        EXPECT_TRUE(picture->MultiThreadingReadPicData(4, 1, buffer.data(), c.mode));
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(c.expected.size())), c.expected)
            << "mode " << c.mode;
        EXPECT_EQ(Bytes(buffer.end() - 8, buffer.end()), Bytes(8, 0xEE)) << "mode " << c.mode;
        EXPECT_TRUE(log.matches("info all Thread done")) << log.text();
    }
    // An unknown mode still returns true but writes nothing, so the result does not tell a caller
    // that the buffer was left alone.
    for (const int mode : {3, -1}) {
        Bytes buffer(32, 0xEE);
        LogCapture log;
        EXPECT_TRUE(picture->MultiThreadingReadPicData(4, 1, buffer.data(), mode));
        EXPECT_EQ(buffer, Bytes(32, 0xEE)) << "mode " << mode;
    }
}

TEST(CSkiaPictureTest, OneWorkersShareStartsAtItsFirstPixel)
{
    auto picture = pictureOf(3, 4);
    Bytes buffer(3 * 4 * 3, 0xEE);
    // Converts rows 2 and 3 alone, the end row 4 being excluded. The buffer is that of the whole
    // picture: the first pixel 2 * 3 = 6 places the output at byte 6 * 3 = 18, and what precedes
    // it belongs to other workers.
    EXPECT_TRUE(picture->MultiThreadingReadPicData(3, 6, 2, 4, buffer.data(), IAbsPictureHandle::kPack8Bit));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 18), Bytes(18, 0xEE));
    for (int n = 6; n < 12; ++n) {
        const Rgba p = positional(n % 3, n / 3);
        EXPECT_EQ(buffer[static_cast<std::size_t>(n * 3)], p[2]) << n;
        EXPECT_EQ(buffer[static_cast<std::size_t>(n * 3 + 1)], p[1]) << n;
        EXPECT_EQ(buffer[static_cast<std::size_t>(n * 3 + 2)], p[0]) << n;
    }
}

namespace {

// Records every share the eight workers are given, then converts it as usual.
class RecordingPicture : public CSkiaPicture {
public:
    struct Share {
        int firstPixel, firstRow, endRow;
        std::thread::id thread;
    };

    // The overload without a row range calls this one virtually from its workers, which is how the
    // shares become visible. Declaring the override hides the base class's overloads, so the using
    // declaration below is needed for the test to call the shorter one.
    bool MultiThreadingReadPicData(int width, int firstPixel, int firstRow, int endRow, std::uint8_t* buffer,
                                   int mode) const override
    {
        {
            // Several workers may arrive at once. The lock covers the recording and is released
            // before the conversion, so the workers can still convert in parallel.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shares.push_back({firstPixel, firstRow, endRow, std::this_thread::get_id()});
        }
        return CSkiaPicture::MultiThreadingReadPicData(width, firstPixel, firstRow, endRow, buffer, mode);
    }
    using CSkiaPicture::MultiThreadingReadPicData;

    std::vector<Share> shares() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shares;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::vector<Share> m_shares;
};

}  // namespace

TEST(CSkiaPictureTest, RowsAreSplitOverEightThreads)
{
    constexpr int kWidth = 3;
    // 20 rows give bands of 2, with rows 14 to 19 for the last worker; 16 divide evenly; 5 give
    // bands of 0, so seven workers get no rows and the last gets all 5.
    for (const int height : {20, 16, 5}) {
        RecordingPicture picture;
        const Bytes png = makePng(kWidth, height, positional);
        ASSERT_TRUE(picture.loadImage(png.data(), png.size()));
        Bytes buffer(static_cast<std::size_t>(kWidth * height * 3) + 4, 0xEE);
        LogCapture log;
        ASSERT_TRUE(picture.MultiThreadingReadPicData(kWidth, height, buffer.data(), IAbsPictureHandle::kPack8Bit));

        // Bands of height / 8 rows; the last worker also takes the remainder.
        std::set<std::tuple<int, int, int>> expected;
        const int band = height / 8;
        for (int i = 0; i < 8; ++i) {
            const int first = i * band;
            expected.insert({first * kWidth, first, i == 7 ? height : (i + 1) * band});
        }
        // Sets, because the workers run in no fixed order. At height 5 the seven empty shares are
        // equal and collapse into one, which is why the number of shares is checked on its own.
        std::set<std::tuple<int, int, int>> seen;
        std::set<std::thread::id> threads;
        for (const auto& share : picture.shares()) {
            seen.insert({share.firstPixel, share.firstRow, share.endRow});
            threads.insert(share.thread);
        }
        EXPECT_EQ(picture.shares().size(), 8u) << height;
        EXPECT_EQ(seen, expected) << height;
        EXPECT_EQ(threads.size(), 8u) << height;
        EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << height;

        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::size_t n = static_cast<std::size_t>(y * kWidth + x) * 3;
                const Rgba p = positional(x, y);
                ASSERT_EQ(buffer[n], p[2]) << height << ": " << x << "," << y;
                ASSERT_EQ(buffer[n + 1], p[1]) << height << ": " << x << "," << y;
                ASSERT_EQ(buffer[n + 2], p[0]) << height << ": " << x << "," << y;
            }
        }
        EXPECT_EQ(Bytes(buffer.end() - 4, buffer.end()), Bytes(4, 0xEE)) << height;
    }
}

TEST(CSkiaPictureTest, FullHdIn10BitFillsExactlyTheBuffer)
{
    const auto white = pictureOf(1, 1, [](int, int) { return Rgba{255, 255, 255, 255}; })->ScaleProcess(1920, 1080);
    constexpr std::size_t kBytes = 8294400;
    Bytes buffer(kBytes + 16, 0xEE);
    LogCapture log;
    ASSERT_TRUE(white->MultiThreadingReadPicData(1920, 1080, buffer.data(), IAbsPictureHandle::kPack10Bit));
    for (std::size_t i = 0; i < kBytes; i += 4) {
        ASSERT_EQ(buffer[i], 0xFF) << i;
        ASSERT_EQ(buffer[i + 1], 0xFF) << i;
        ASSERT_EQ(buffer[i + 2], 0xFF) << i;
        ASSERT_EQ(buffer[i + 3], 0x3F) << i;
    }
    EXPECT_EQ(Bytes(buffer.begin() + kBytes, buffer.end()), Bytes(16, 0xEE));
    // The read says it is done once and warns of nothing; the capture also takes what threads of
    // earlier tests still log meanwhile, so only the read's own lines are looked at.
    const std::string text = log.text();
    const std::string done = "info all Thread done\n";
    const std::size_t at = text.find(done);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(done, at + 1), std::string::npos) << text;
    // The line start in the pattern keeps it to the level word; the same word inside a message
    // does not count.
    EXPECT_FALSE(log.matches("(^|\n)(warning|error|critical) ")) << text;
}

TEST(CSkiaPictureTest, ConversionBeyondThePictureWritesBlack)
{
    auto picture = pictureOf(2, 2);
    Bytes buffer(3 * 3 * 3, 0xEE);
    LogCapture log;
    // Asks for 3 x 3 of a 2 x 2 picture. The five pixels in column 2 or row 2 go through the
    // out-of-bounds read, which gives 0 and logs the position, and the conversion still returns
    // true.
    EXPECT_TRUE(picture->MultiThreadingReadPicData(3, 3, buffer.data(), IAbsPictureHandle::kPack8Bit));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            const std::size_t n = static_cast<std::size_t>(y * 3 + x) * 3;
            const bool inside = x < 2 && y < 2;
            const Rgba p = inside ? positional(x, y) : Rgba{0, 0, 0, 0};
            EXPECT_EQ(Bytes(buffer.begin() + static_cast<long>(n), buffer.begin() + static_cast<long>(n) + 3),
                      (Bytes{p[2], p[1], p[0]}))
                << x << "," << y;
        }
    }
    EXPECT_TRUE(log.matches("error GetPicPixelRGB:\\d+ Pixel coordinates are out of bounds\\. x2 y0 w2 h2"))
        << log.text();
    EXPECT_TRUE(log.matches("x1 y2 w2 h2")) << log.text();
}

TEST(CSkiaPictureTest, ConversionWithoutABufferIsRefused)
{
    auto picture = pictureOf(2, 2);
    LogCapture log;
    // Both overloads return false without converting, and the absence of the done line shows that
    // the threaded read did not run to its end.
    EXPECT_FALSE(picture->MultiThreadingReadPicData(2, 2, nullptr, IAbsPictureHandle::kPack8Bit));
    EXPECT_FALSE(picture->MultiThreadingReadPicData(2, 0, 0, 2, nullptr, IAbsPictureHandle::kPack10Bit));
    EXPECT_FALSE(log.matches("all Thread done"));
}

// ---- a part of a file as a display shows it --------------------------------------------------

// Of a picture only the part shown is decoded, and of a JPEG reduced by the largest of 1/2, 1/4
// and 1/8 that still leaves at least the shown size both ways (the decoder rounds a reduced side
// up). A PNG is never reduced.
TEST(ShownPictureTest, JpegIsDecodedReducedNoSmallerThanItIsShown)
{
    TempRoot dir;
    const std::string jpeg = (dir / "p.jpg").string();
    const std::string png = (dir / "p.png").string();
    writeFile(jpeg, makeJpeg(400, 300, positional));
    writeFile(png, makePng(400, 300, positional));
    struct Case {
        const std::string* path;
        int x, y, width, height;  // the part shown
        int shownWidth, shownHeight;
        int decodedWidth, decodedHeight;
    };
    // The decoded size runs from the first to the last column and row that are sampled. In the PNG
    // case one shown pixel stands for 4 x 4 source pixels and is sampled at its centre, at offsets
    // 2, 6 and so on to 198 across and 98 down: 197 columns and 97 rows. At an eighth the JPEG's
    // 300 rows become 38, rounded up, of which rows 0 to 36 are sampled. Half of 400 is 200,
    // enough for 199, while a quarter would leave 100.
    const Case cases[] = {
        {&jpeg, 0, 0, 400, 300, 400, 300, 400, 300},      // its own size: whole
        {&jpeg, 0, 0, 400, 300, 800, 600, 400, 300},      // larger: whole
        {&jpeg, 0, 0, 400, 300, 300, 151, 400, 300},      // a row more than half: whole
        {&jpeg, 0, 0, 400, 300, 200, 150, 200, 150},      // half
        {&jpeg, 0, 0, 400, 300, 199, 150, 200, 150},      // less than half: still half
        {&jpeg, 0, 0, 400, 300, 100, 75, 100, 75},        // a quarter
        {&jpeg, 0, 0, 400, 300, 50, 37, 50, 37},          // an eighth
        {&jpeg, 100, 100, 200, 100, 200, 100, 200, 100},  // a part at its own size: the part alone
        {&jpeg, 100, 100, 200, 100, 50, 25, 50, 25},      // a part at a quarter
        {&jpeg, 300, 200, 400, 300, 25, 25, 25, 25},      // a part cut at the edges to 100 x 100
        {&png, 100, 100, 200, 100, 50, 25, 197, 97},      // a PNG: its shown columns and rows, not reduced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.path + " " + std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) +
                     "x" + std::to_string(c.height) + " shown " + std::to_string(c.shownWidth) + "x" +
                     std::to_string(c.shownHeight));
        CShownPicture shown;
        // open gives the source size, and show then fixes the part and the shown size; the decoded
        // and shown sizes have a meaning after that.
        ASSERT_TRUE(shown.open(*c.path));
        EXPECT_EQ(shown.sourceWidth(), 400);
        EXPECT_EQ(shown.sourceHeight(), 300);
        ASSERT_TRUE(shown.show(c.x, c.y, c.width, c.height, c.shownWidth, c.shownHeight));
        EXPECT_EQ(shown.decodedWidth(), c.decodedWidth);
        EXPECT_EQ(shown.decodedHeight(), c.decodedHeight);
        EXPECT_EQ(shown.width(), c.shownWidth);
        EXPECT_EQ(shown.height(), c.shownHeight);
    }
}

// Decoded whole, the shown pixels are those a crop of the picture and a scale of the crop draw,
// pixel for pixel; decoded reduced, each is the colour of the pixels it stands for.
TEST(ShownPictureTest, ShownPixelsAreThoseOfACropAndAScale)
{
    TempRoot dir;
    // The same pixels whether the picture is decoded whole (a PNG) or only its part is kept (a JPEG).
    const std::string png = (dir / "p.png").string();
    const std::string jpeg = (dir / "p.jpg").string();
    writeFile(png, makePng(40, 30, positional));
    writeFile(jpeg, makeJpeg(40, 30, positional));
    struct Case {
        int x, y, width, height, shownWidth, shownHeight;
    };
    // In the fourth case 64 x 32 from (30, 20) is cut to 10 x 10, the rest of the 40 x 30 picture,
    // then stretched to 25 columns and shrunk to 9 rows.
    const Case cases[] = {
        {0, 0, 40, 30, 40, 30},   // as it is
        {0, 0, 40, 30, 97, 61},   // stretched
        {5, 3, 20, 20, 13, 7},    // a part shrunk
        {30, 20, 64, 32, 25, 9},  // a part cut at the edges, stretched one way, shrunk the other
        {7, 9, 11, 5, 11, 5},     // a part at its own size
    };
    for (const Case& c : cases) {
        // The JPEG is compared exactly as well, since both sides decode the same file and none of
        // these sizes allows a reduction: half of 20 columns is 10, fewer than the 13 shown.
        for (const std::string& path : {png, jpeg}) {
            SCOPED_TRACE(path + " " + std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) +
                         "x" + std::to_string(c.height) + " shown " + std::to_string(c.shownWidth) + "x" +
                         std::to_string(c.shownHeight));
            CShownPicture shown;
            ASSERT_TRUE(shown.open(path));
            ASSERT_TRUE(shown.show(c.x, c.y, c.width, c.height, c.shownWidth, c.shownHeight));
            CSkiaPicture whole;
            ASSERT_TRUE(whole.loadImage(path));
            const auto drawn = whole.crop(c.x, c.y, c.width, c.height)->ScaleProcess(c.shownWidth, c.shownHeight);
            ASSERT_EQ(shown.width(), static_cast<int>(drawn->GetWidth()));
            ASSERT_EQ(shown.height(), static_cast<int>(drawn->GetHeight()));
            CRgbaBitmap copy;
            ASSERT_TRUE(shown.draw(copy));
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    ASSERT_EQ(shown.pixelRGB(x, y), drawn->GetPicPixelRGB(x, y)) << x << "," << y;
                    ASSERT_EQ(copy.argbAt(x, y), drawn->GetPicPixelRGB(x, y)) << x << "," << y;
                }
            }
        }
    }
    // Blocks of 8 x 8 at an eighth: one pixel each, of the block's colour.
    const std::string blocksJpeg = (dir / "blocks.jpg").string();
    writeFile(blocksJpeg, makeJpeg(16, 16, blocks));
    CShownPicture shown;
    ASSERT_TRUE(shown.open(blocksJpeg));
    ASSERT_TRUE(shown.show(0, 0, 16, 16, 2, 2));
    EXPECT_EQ(shown.decodedWidth(), 2);
    EXPECT_TRUE(nearArgb(shown.pixelRGB(0, 0), argb(blocks(0, 0))));
    EXPECT_TRUE(nearArgb(shown.pixelRGB(1, 0), argb(blocks(8, 0))));
    EXPECT_TRUE(nearArgb(shown.pixelRGB(0, 1), argb(blocks(0, 8))));
    EXPECT_TRUE(nearArgb(shown.pixelRGB(1, 1), argb(blocks(8, 8))));
}

// The shown rows are decoded as they are read; a span of any row, read in any order (an earlier
// row starts the decoding again), is the drawn picture's, three bytes a pixel, blue first.
TEST(ShownPictureTest, SpansReadInAnyOrderAreTheDrawnPixels)
{
    TempRoot dir;
    const std::string jpeg = (dir / "p.jpg").string();
    writeFile(jpeg, makeJpeg(40, 30, positional));
    CShownPicture shown;
    ASSERT_TRUE(shown.open(jpeg));
    ASSERT_TRUE(shown.show(3, 2, 30, 20, 45, 17));  // stretched one way, shrunk the other
    CRgbaBitmap drawn;
    ASSERT_TRUE(shown.draw(drawn));
    // The row comes first, then the column and the count, as in readBgr, while pixelAt takes the
    // column first. drawn holds red first, so its indexes run 2, 1, 0 against the span. An ASSERT
    // that fails here ends the lambda alone.
    const auto expectSpan = [&](int y, int x, int count) {
        Bytes span(static_cast<std::size_t>(count) * 3, 0xEE);
        ASSERT_TRUE(shown.readBgr(y, x, count, span.data())) << y;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* want = drawn.pixelAt(x + i, y);
            EXPECT_EQ(span[3 * i], want[2]) << x + i << "," << y;
            EXPECT_EQ(span[3 * i + 1], want[1]) << x + i << "," << y;
            EXPECT_EQ(span[3 * i + 2], want[0]) << x + i << "," << y;
        }
    };
    for (int y = 0; y < 17; ++y) {
        expectSpan(y, 0, 20);
        expectSpan(y, 20, 25);
    }
    expectSpan(16, 44, 1);
    expectSpan(0, 7, 9);  // back to the first row
    expectSpan(9, 0, 45);
    expectSpan(8, 0, 45);
    Bytes one(3);
    // Rows 0 to 16 exist, and 40 + 6 = 46 passes the width of 45. The second call has room for one
    // pixel and asks for six, so the refusal must come before a byte is written.
    EXPECT_FALSE(shown.readBgr(17, 0, 1, one.data())) << "below the shown rows";
    EXPECT_FALSE(shown.readBgr(0, 40, 6, one.data())) << "past the row's end";
}

// A picture whose body is damaged starts and fails at the row where the damage is found: its
// earlier rows are read, no row after, and it cannot be drawn.
TEST(ShownPictureTest, DamagedBodyFailsWhereItIsRead)
{
    TempRoot dir;
    const std::string path = (dir / "cut.png").string();
    // Noise, that compresses little.
    const Bytes png = makePng(256, 256, [](int x, int y) {
        // Mixes both coordinates by multiplying and shifting, which leaves the compressor little
        // pattern to use between neighbouring pixels. The unsigned products wrap, which is well
        // defined.
        std::uint32_t hash = static_cast<std::uint32_t>(x) * 2654435761U ^ static_cast<std::uint32_t>(y) * 40503U;
        hash ^= hash >> 13;
        hash *= 0x5BD1E995U;
        return Rgba{static_cast<std::uint8_t>(hash), static_cast<std::uint8_t>(hash >> 8),
                    static_cast<std::uint8_t>(hash >> 16), 255};
    });
    // Half of the bytes keep the header and the first rows but not the last ones. Because the
    // noise compresses little, they hold about half of the rows.
    writeFile(path, Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)));
    CShownPicture shown;
    ASSERT_TRUE(shown.open(path));
    // open and show succeed because the header is intact; the damage comes to light when the rows
    // are decoded.
    ASSERT_TRUE(shown.show(0, 0, 256, 256, 256, 256));
    Bytes row(256 * 3);
    EXPECT_TRUE(shown.readBgr(0, 0, 256, row.data()));
    // The last row lies past the cut. draw fails for the same reason, as it needs every row.
    EXPECT_FALSE(shown.readBgr(255, 0, 256, row.data()));
    CRgbaBitmap drawn;
    EXPECT_FALSE(shown.draw(drawn));
}

TEST(ShownPictureTest, WhatCannotBeShownIsRefused)
{
    TempRoot dir;
    const std::string png = (dir / "p.png").string();
    writeFile(png, makePng(40, 30, positional));
    writeFile(dir / "text.png", Bytes{'n', 'o', 't'});
    CShownPicture shown;
    // A failed open leaves the object fit for another try: the same one opens the PNG next.
    EXPECT_FALSE(shown.open((dir / "missing.png").string()));
    EXPECT_FALSE(shown.open((dir / "text.png").string()));
    ASSERT_TRUE(shown.open(png));
    // 40 columns are numbered 0 to 39, so a part starting at 40 has nothing in common with the
    // picture; one that starts inside would be cut to fit instead.
    EXPECT_FALSE(shown.show(40, 0, 10, 10, 10, 10)) << "starts right of the picture";
    EXPECT_FALSE(shown.show(0, 30, 10, 10, 10, 10)) << "starts below it";
    EXPECT_FALSE(shown.show(0, 0, 0, 10, 10, 10)) << "an empty part";
    EXPECT_FALSE(shown.show(0, 0, 10, 10, 0, 10)) << "shown at no size";
    EXPECT_FALSE(shown.show(0, 0, 10, 10, 8193, 8193)) << "shown larger than one picture";
    EXPECT_EQ(shown.width(), 0);
    // The shown size costs no further decoding: 10 source columns serve all 4096 shown ones.
    ASSERT_TRUE(shown.show(0, 0, 10, 10, 4096, 4096)) << "the largest picture, drawn nowhere";
    EXPECT_EQ(shown.width(), 4096);
    EXPECT_EQ(shown.decodedWidth(), 10) << "its part";
}
