// The text renderer with the free fixture font: buffer sizes per layout, the one-bit rule against
// the pixels, character advances and margins, alignment, picture files by signature, scaling.
#include "runtime/picture/CSkia.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu";
constexpr const char* kFontFile = "DejaVuSans.ttf";
const std::string kWide = "\xE4\xB8\xAD";  // one character of three bytes

Bytes headOf(const std::filesystem::path& path, std::size_t count)
{
    std::ifstream file(path, std::ios::binary);
    Bytes bytes(count, 0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

const Bytes kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
const Bytes kJpegSignature{0xFF, 0xD8, 0xFF};

class TextRenderer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(renderer.setFont(kFontDir, kFontFile)) << "the fixture font comes with scripts/setup-deps";
        renderer.setTextDirection(CGraphicProcessor::Direction_Horizontal);
        renderer.setAlign(CGraphicProcessor::Align_Center);
    }
    // Text of `size` pixels on a canvas, white on black.
    void text(const std::string& content, int size, int width, int height)
    {
        renderer.setUtf8Text(content);
        renderer.setTextSize(size);
        renderer.setCanvasSize(width, height);
        renderer.configPaint();
    }
    float inkWidth(const std::string& character)
    {
        const CSkia::SBounds bounds = renderer.paintMessure(character);
        return bounds.right - bounds.left;
    }

    CSkia renderer;
};

TEST_F(TextRenderer, EachLayoutHasItsSizeAndTheOneBitRowsEndInClearBits)
{
    text("Hi", 8, 100, 10);
    CGraphicProcessor::Buffer bits;
    int64_t bitsLength = 0;
    renderer.drawTextToBit(bits, bitsLength);
    ASSERT_EQ(bitsLength, 130);
    bool anySet = false;
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(bits[static_cast<std::size_t>(row * 13 + 12)] & 0xF0, 0) << "row " << row;
        for (int column = 0; column < 13; ++column) {
            anySet = anySet || bits[static_cast<std::size_t>(row * 13 + column)] != 0;
        }
    }
    EXPECT_TRUE(anySet) << "the text left no pixel";

    struct Case {
        const char* layout;
        void (CSkia::*draw)(CGraphicProcessor::Buffer&, int64_t&);
        int64_t length;
    };
    const Case cases[] = {
        {"continuous bits", &CSkia::drawTextToBitBuff, 125},
        {"B, G, R", &CSkia::drawTextToBGR, 3000},
        {"A, B, G, R", &CSkia::drawTextToABGR, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        CGraphicProcessor::Buffer buffer;
        int64_t length = 0;
        (renderer.*c.draw)(buffer, length);
        EXPECT_EQ(length, c.length);
        EXPECT_NE(buffer, nullptr);
    }
}

// A bit is set exactly where the pixel differs from the background (any anti-aliased edge
// counts), or on a transparent background where the pixel is not fully transparent.
TEST_F(TextRenderer, OneBitPictureMarksThePixelsTheRuleNames)
{
    for (const uint8_t transparent : {0, 1}) {
        SCOPED_TRACE(int(transparent));
        text("Ag", 24, 60, 30);
        renderer.setBackgroundColor(10, 20, 30);
        renderer.setFontColor(200, 100, 50);
        renderer.setBackgroundPictureTransperancy(transparent);
        CGraphicProcessor::Buffer bits;
        int64_t bitsLength = 0;
        renderer.drawTextToBit(bits, bitsLength);
        CGraphicProcessor::Buffer pixels;
        int64_t pixelsLength = 0;
        renderer.getOriginalData(pixels, pixelsLength);
        ASSERT_EQ(pixelsLength, 60 * 30 * 4);
        ASSERT_EQ(bitsLength, 30 * 8);
        int set = 0;
        int partial = 0;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 60; ++x) {
                const uint8_t* p = pixels.get() + (y * 60 + x) * 4;
                const bool expected = transparent == 0 ? (p[0] != 30 || p[1] != 20 || p[2] != 10) : p[3] != 0;
                const bool bit = ((bits[static_cast<std::size_t>(y * 8 + x / 8)] >> (x % 8)) & 1) != 0;
                ASSERT_EQ(bit, expected) << x << "," << y;
                set += bit ? 1 : 0;
                partial += (p[3] != 0 && p[3] != 255) ? 1 : 0;
                if (transparent != 0 && p[3] == 0) {
                    EXPECT_EQ(p[0] | p[1] | p[2], 0) << "a transparent background pixel is all zero";
                }
            }
        }
        EXPECT_GT(set, 20);
        if (transparent != 0) {
            EXPECT_GT(partial, 0) << "anti-aliased edges count as drawn";
        }
    }
}

// The pen moves by the ink width, the spacing and a gap of 0.17 text sizes after a wide character
// and 0.085 after a narrow one; the measure adds both margins.
TEST_F(TextRenderer, AdvancesAndMarginsFollowTheCharacterWidths)
{
    const int ts = 40;
    text(kWide + "A", ts, 300, 60);
    renderer.setSpacingSize(7);
    renderer.setAlign(CGraphicProcessor::Align_Start);
    const float wideInk = inkWidth(kWide);
    const float narrowInk = inkWidth("A");
    ASSERT_GT(narrowInk, 0);

    EXPECT_NEAR(renderer.getTextsWidth(), 0.085F * ts + (wideInk + 0.085F * ts) + (narrowInk + 0.17F * ts), 0.01);
    EXPECT_NEAR(renderer.getTextsWidthWithSpace(), renderer.getTextsWidth() + 7, 0.01);

    CGraphicProcessor::Buffer bits;
    int64_t length = 0;
    renderer.drawTextToBit(bits, length);
    ASSERT_EQ(renderer.getPenPositions().size(), 2u);
    EXPECT_NEAR(renderer.getPenPositions()[0], 0.085F * ts, 0.01);
    EXPECT_NEAR(renderer.getPenPositions()[1] - renderer.getPenPositions()[0], wideInk + 7 + 0.17F * ts, 0.01);

    // A text exactly as long as the maximum fits; one pixel less drops the last character.
    const auto whole = static_cast<uint32_t>(renderer.getTextsWidthWithSpace() + 1);
    EXPECT_EQ(renderer.getEnforceMaxTextsWidth(whole), 2u);
    EXPECT_EQ(renderer.getEnforceMaxTextsWidth(whole - 2 - static_cast<uint32_t>(narrowInk)), 1u);
    EXPECT_EQ(renderer.getEnforceMaxTextsWidth(0), 0u);
}

TEST_F(TextRenderer, EmptyTextMeasuresItsMarginAndDrawsOnlyTheBackground)
{
    text("", 20, 80, 20);
    EXPECT_EQ(renderer.getCharCnt(), 0u);
    EXPECT_EQ(renderer.getTextsWidthWithSpace(), 0);
    EXPECT_EQ(renderer.getTextsHeightWithSpace(), 0);
    EXPECT_NEAR(renderer.getTextsWidth(), 0.085 * 20, 1e-4);
    CGraphicProcessor::Buffer bits;
    int64_t length = 0;
    renderer.drawTextToBit(bits, length);
    ASSERT_EQ(length, 200);
    for (int64_t i = 0; i < length; ++i) {
        ASSERT_EQ(bits[static_cast<std::size_t>(i)], 0) << i;
    }
    EXPECT_EQ(renderer.getTextLeft(), 40);

    text("", 0, 80, 20);
    EXPECT_EQ(renderer.getStrokeWidth(), 1);
}

// 0 centre, 2 end, every other value start; vertical text aligns along the height.
TEST_F(TextRenderer, AlignmentPlacesTheTextInTheCanvas)
{
    struct Case {
        int align;
        CGraphicProcessor::EDirection direction;
        int expectedFrom;  // 0 start, 1 centre, 2 end
    };
    const Case cases[] = {
        {0, CGraphicProcessor::Direction_Horizontal, 1}, {1, CGraphicProcessor::Direction_Horizontal, 0},
        {2, CGraphicProcessor::Direction_Horizontal, 2}, {3, CGraphicProcessor::Direction_Horizontal, 0},
        {2, CGraphicProcessor::Direction_Vertical, 2},   {3, CGraphicProcessor::Direction_Vertical, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        text("AB", 20, 200, 200);
        renderer.setTextDirection(c.direction);
        renderer.setAlign(static_cast<CGraphicProcessor::EAlign>(c.align));
        CGraphicProcessor::Buffer bits;
        int64_t length = 0;
        renderer.drawTextToBit(bits, length);
        const bool horizontal = c.direction == CGraphicProcessor::Direction_Horizontal;
        const float room = 200 - static_cast<float>(static_cast<int>(horizontal ? renderer.getTextsWidthWithSpace()
                                                                                : renderer.getTextsHeightWithSpace()));
        const float expected = c.expectedFrom == 0 ? 0 : (c.expectedFrom == 1 ? room / 2 : room);
        EXPECT_FLOAT_EQ(horizontal ? renderer.getTextLeft() : renderer.getTextTop(), expected);
    }
}

TEST_F(TextRenderer, TheCharacterWalkAlwaysAdvancesAndStaysInsideTheText)
{
    struct Case {
        std::string text;
        std::vector<std::size_t> lengths;
    };
    const Case cases[] = {
        {"", {}},
        {"ab", {1, 1}},
        {"\xC3\xA9x", {2, 1}},
        {kWide + "A", {3, 1}},
        {"\xF0\x9F\x98\x80", {3, 1}},         // four bytes: walked as three and one
        {"\xE4\xB8", {2}},                    // cut by the end of the text
        {std::string("a\0b", 3), {1, 1, 1}},  // a NUL is one character
        {"\x80\xBF", {1, 1}},                 // stray continuation bytes
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> lengths;
        for (std::string_view character : CGraphicProcessor::splitChars(c.text)) {
            lengths.push_back(character.size());
        }
        EXPECT_EQ(lengths, c.lengths) << c.text.size();
    }
    // Whatever the bytes, drawing ends.
    text("\xF0\x9F\x98\x80\xE4", 16, 80, 20);
    CGraphicProcessor::Buffer bits;
    int64_t length = 0;
    renderer.drawTextToBit(bits, length);
    EXPECT_EQ(length, 200);
}

TEST_F(TextRenderer, PictureFilesArePngUnlessAThumbnailHasATransparentBackground)
{
    TempRoot root;
    text("OSD", 20, 90, 30);
    ASSERT_TRUE(renderer.drawText((root / "plain.png").string()));
    EXPECT_EQ(headOf(root / "plain.png", 8), kPngSignature);

    renderer.setBackgroundPictureTransperancy(1);
    ASSERT_TRUE(renderer.drawText((root / "transparent.png").string()));
    EXPECT_EQ(headOf(root / "transparent.png", 8), kPngSignature) << "not a thumbnail";

    renderer.wantToDrawThumbnail();
    ASSERT_TRUE(renderer.drawTextImageThumbnail(1, 1, (root / "thumb.png").string()));
    EXPECT_EQ(headOf(root / "thumb.png", 3), kJpegSignature);
    int width = 0;
    int height = 0;
    renderer.getImageSize((root / "thumb.png").string(), width, height);
    EXPECT_EQ(width, 90);
    EXPECT_EQ(height, 30);

    // A zero canvas renders nothing: a renderer that has drawn nothing yet writes no file.
    CSkia fresh;
    fresh.setUtf8Text("OSD");
    fresh.setCanvasSize(0, 30);
    EXPECT_FALSE(fresh.drawText((root / "empty.png").string()));
    EXPECT_FALSE(std::filesystem::exists(root / "empty.png"));
}

TEST_F(TextRenderer, ScalingFillsTheTargetExactlyAndMissingFilesChangeNothing)
{
    TempRoot root;
    text("scale", 200, 1920, 1080);
    ASSERT_TRUE(renderer.drawText((root / "big.png").string()));
    for (const auto& [width, height] : {std::pair{160, 90}, std::pair{160, 160}}) {
        const std::string target = (root / ("small" + std::to_string(height) + ".png")).string();
        ASSERT_TRUE(renderer.scaleImage((root / "big.png").string(), width, height, target));
        int readWidth = 0;
        int readHeight = 0;
        renderer.getImageSize(target, readWidth, readHeight);
        EXPECT_EQ(readWidth, width);
        EXPECT_EQ(readHeight, height);
    }
    // The temporary copy is gone again.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root.path())) {
        ++files;
    }
    EXPECT_EQ(files, 3u);

    EXPECT_FALSE(renderer.scaleImage((root / "missing.png").string(), 10, 10, (root / "out.png").string()));
    int width = 7;
    int height = 9;
    renderer.getImageSize((root / "missing.png").string(), width, height);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 9);
}

// A canvas larger than one band (2,097,152 pixels) is drawn a band at a time: columns for the
// outputs of horizontal text, rows for picture files. Both cuts give the same pixels, the one-bit
// picture follows them, and glyphs that cross a cut are whole.
TEST_F(TextRenderer, ACanvasLargerThanOneBandIsDrawnTheSameInColumnsAndInRows)
{
    TempRoot root;
    // 4000 x 1000: column cuts every 2096 columns, row cuts every 524 rows; the glyphs of size
    // 600 cross both.
    text("WAVE Ag", 600, 4000, 1000);
    renderer.setBackgroundColor(10, 20, 30);
    renderer.setFontColor(200, 100, 50);
    CGraphicProcessor::Buffer bgr;
    int64_t bgrLength = 0;
    renderer.drawTextToBGR(bgr, bgrLength);
    ASSERT_EQ(bgrLength, 4000 * 1000 * 3);
    CGraphicProcessor::Buffer bits;
    int64_t bitsLength = 0;
    renderer.drawTextToBit(bits, bitsLength);
    ASSERT_EQ(bitsLength, 1000 * 500);
    CGraphicProcessor::Buffer stream;
    int64_t streamLength = 0;
    renderer.drawTextToBitBuff(stream, streamLength);
    ASSERT_EQ(streamLength, 4000 * 1000 / 8);
    const std::string file = (root / "big.png").string();
    ASSERT_TRUE(renderer.drawText(file));

    std::vector<uint8_t> png(4000 * 1000 * 4);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, file.c_str()), 0);
    ASSERT_EQ(image.width, 4000u);
    ASSERT_EQ(image.height, 1000u);
    image.format = PNG_FORMAT_BGRA;
    ASSERT_NE(png_image_finish_read(&image, nullptr, png.data(), 0, nullptr), 0);

    int set = 0;
    int setNearCuts = 0;
    for (int y = 0; y < 1000; ++y) {
        for (int x = 0; x < 4000; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 4000 + static_cast<std::size_t>(x);
            const uint8_t* p = bgr.get() + i * 3;
            ASSERT_EQ(p[0], png[i * 4]) << x << "," << y;
            ASSERT_EQ(p[1], png[i * 4 + 1]) << x << "," << y;
            ASSERT_EQ(p[2], png[i * 4 + 2]) << x << "," << y;
            const bool differs = p[0] != 30 || p[1] != 20 || p[2] != 10;
            ASSERT_EQ(((bits[static_cast<std::size_t>(y) * 500 + x / 8] >> (x % 8)) & 1) != 0, differs)
                << x << "," << y;
            const auto luminance = static_cast<int>(0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]);
            ASSERT_EQ(((stream[i / 8] >> (i % 8)) & 1) != 0, luminance > 128) << x << "," << y;
            set += differs ? 1 : 0;
            setNearCuts += differs && (std::abs(x - 2096) < 3 || std::abs(y - 524) < 3) ? 1 : 0;
        }
    }
    EXPECT_GT(set, 100000) << "the text was drawn";
    EXPECT_GT(setNearCuts, 50) << "glyphs cross the cuts";
}

// Beyond 134,217,728 pixels nothing is drawn; a colour output is refused beyond 16,777,216 pixels
// while the one-bit picture of the same canvas is made.
TEST_F(TextRenderer, CanvasAndColourOutputsBeyondTheirLimitsAreRefused)
{
    text("A", 40, 65500, 2050);  // 134,275,000 pixels
    CGraphicProcessor::Buffer bits;
    int64_t length = 0;
    renderer.drawTextToBit(bits, length);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(length, 0);

    text("A", 40, 4097, 4096);  // 16,781,312 pixels
    for (auto draw : {&CSkia::drawTextToBGR, &CSkia::drawTextToABGR}) {
        CGraphicProcessor::Buffer buffer;
        length = 0;
        (renderer.*draw)(buffer, length);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(length, 0);
    }
    renderer.drawTextToBit(bits, length);
    EXPECT_NE(bits, nullptr);
    EXPECT_EQ(length, 4096 * 513);
}

// Straight R, G, B, A of a PNG file, read by libpng itself.
Bytes readPng(const std::string& path, int& width, int& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return {};
    }
    image.format = PNG_FORMAT_RGBA;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    Bytes pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        return {};
    }
    return pixels;
}

// A text's picture is scaled by taking, for each target pixel, the source pixel its centre falls
// into: column floor((x + 0.5) x W / w), row floor((y + 0.5) x H / h). A picture longer than one
// bitmap (20000 x 900, 18,000,000 pixels) is scaled as well as a small one.
TEST_F(TextRenderer, ScalingSamplesTheSourcePixelUnderEachTargetCentreWhateverTheSourceSize)
{
    TempRoot root;
    struct Case {
        int width;
        int height;
        int targetWidth;
        int targetHeight;
    };
    for (const Case c : {Case{1920, 1080, 160, 90}, Case{300, 40, 700, 90}, Case{20000, 900, 400, 18}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        text("Sampled text, sampled", c.height * 3 / 4, c.width, c.height);
        renderer.setBackgroundColor(0, 0, 80);
        const std::string big = (root / "big.png").string();
        const std::string small = (root / "small.png").string();
        ASSERT_TRUE(renderer.drawText(big));
        ASSERT_TRUE(renderer.scaleImage(big, c.targetWidth, c.targetHeight, small));
        int sourceWidth = 0;
        int sourceHeight = 0;
        const Bytes source = readPng(big, sourceWidth, sourceHeight);
        ASSERT_EQ(sourceWidth, c.width);
        int width = 0;
        int height = 0;
        const Bytes target = readPng(small, width, height);
        ASSERT_EQ(width, c.targetWidth);
        ASSERT_EQ(height, c.targetHeight);
        int text = 0;
        for (int y = 0; y < height; ++y) {
            const auto sy = static_cast<int>(std::floor((y + 0.5) * c.height / c.targetHeight));
            for (int x = 0; x < width; ++x) {
                const auto sx = static_cast<int>(std::floor((x + 0.5) * c.width / c.targetWidth));
                const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
                const std::size_t from = (static_cast<std::size_t>(sy) * c.width + sx) * 4;
                for (int k = 0; k < 4; ++k) {
                    ASSERT_EQ(target[at + k], source[from + k]) << x << "," << y;
                }
                text += target[at] != 0 ? 1 : 0;
            }
        }
        EXPECT_GT(text, 0) << "some of the text is in the thumbnail";
    }
}

// A font path that names no file leaves the drawing on the stand-in font.
TEST_F(TextRenderer, MissingFontFallsBackAndStillDraws)
{
    EXPECT_FALSE(renderer.setFont("/nonexistent/fonts", "none.ttf"));
    text("A", 20, 40, 30);
    CGraphicProcessor::Buffer bits;
    int64_t length = 0;
    renderer.drawTextToBit(bits, length);
    ASSERT_EQ(length, 30 * 5);
    int set = 0;
    for (int64_t i = 0; i < length; ++i) {
        set += bits[static_cast<std::size_t>(i)] != 0 ? 1 : 0;
    }
    EXPECT_GT(set, 0);
}

}  // namespace
