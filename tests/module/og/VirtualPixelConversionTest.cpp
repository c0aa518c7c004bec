// A port area in a screen's virtual-pixel coordinates.
#include "module/og/virtualPixel/OutputGroupVirtualPixel.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// Found by the test framework's printer; kept to this file.
static std::ostream& operator<<(std::ostream& os, const SCanvasRect& r)
{
    // Also used in the failure messages below, which stream the input area.
    return os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {
constexpr uint8_t kTrace = tagSOGVirtualPixelInfo::kTraceMode;
constexpr uint8_t kRow = tagSOGVirtualPixelInfo::kRowOffset;
constexpr uint8_t kColumn = tagSOGVirtualPixelInfo::kColumnOffset;
}  // namespace

TEST(VirtualPixelConversion, ScalesAndWidensAwayFromTheOrigin)
{
    // The flags in info are bits that can be combined, and keepLarge asks for areas at or above
    // the limit to be left alone.
    struct Case {
        tagSOGVirtualPixelInfo info;
        SCanvasRect in;
        bool keepLarge;
        SCanvasRect out;
    };
    // Status 1 scales by 2 x 2, status 2 by 3/2 x 2 and status 3 by 3/4 x 1; the trace bit swaps
    // the two factors, and 7 acts like 1. A scaled start above zero moves back by one and the size
    // grows by one: 10 becomes 20 - 1 = 19 and 100 becomes 201. An offset bit keeps the start at
    // 20 but still widens. For the limit of 163840, 400 x 410 is 164000 and is kept, while 400 x
    // 409 is 163600 and is scaled.
    const Case cases[] = {
        {{0, kTrace}, {10, 10, 100, 50}, false, {10, 10, 100, 50}},
        {{1, 0}, {10, 10, 100, 50}, false, {19, 19, 201, 101}},
        {{1, kColumn}, {10, 10, 100, 50}, false, {20, 19, 201, 101}},
        {{1, kRow | kColumn}, {10, 10, 100, 50}, false, {20, 20, 201, 101}},
        {{1, 0}, {0, 10, 100, 50}, false, {0, 19, 200, 101}},
        {{2, 0}, {0, 0, 1920, 1080}, false, {0, 0, 2880, 2160}},
        {{2, kTrace}, {4, 4, 100, 100}, false, {7, 5, 201, 151}},
        {{3, 0}, {8, 8, 100, 100}, false, {5, 7, 76, 101}},
        {{3, kTrace}, {8, 8, 100, 100}, false, {7, 5, 101, 76}},
        {{7, 0}, {10, 10, 100, 50}, false, {19, 19, 201, 101}},
        // At or above 655360 / (2 x 2) pixels the area is kept as it is when asked to.
        {{1, 0}, {0, 0, 400, 410}, true, {0, 0, 400, 410}},
        {{1, 0}, {0, 0, 400, 409}, true, {0, 0, 800, 818}},
        {{1, 0}, {0, 0, 400, 410}, false, {0, 0, 800, 820}},
        // 3/4 by 1/1 raises the limit to 873813.
        {{3, 0}, {0, 0, 1000, 873}, true, {0, 0, 750, 873}},
        {{3, 0}, {0, 0, 1000, 874}, true, {0, 0, 1000, 874}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OutputGroupVirtualPixel::calVirtualPixelNetArea(c.info, c.in, c.keepLarge), c.out)
            << "status " << int(c.info.status) << " flags " << int(c.info.flags) << " " << c.in;
    }
}

// Here the caller's extend values decide about widening, and without them the result is the plain
// scaled area.
TEST(VirtualPixelConversion, FixedFormWidensOnlyWhereAsked)
{
    struct Case {
        tagSOGVirtualPixelInfo info;
        SCanvasRect in;
        int extendX;
        int extendY;
        SCanvasRect out;
    };
    // An extend value counts as zero or not zero: 5 and -1 both widen by one pixel. With an offset
    // bit the start stays at 20 and the size alone grows. Unlike the form above, an area at 0 also
    // grows, from 200 to 201. Status 0 ignores the extend values.
    const Case cases[] = {
        {{1, 0}, {10, 10, 100, 50}, 0, 0, {20, 20, 200, 100}},
        {{1, 0}, {10, 10, 100, 50}, 5, 0, {19, 20, 201, 100}},
        {{1, 0}, {10, 10, 100, 50}, 0, -1, {20, 19, 200, 101}},
        {{1, kRow | kColumn}, {10, 10, 100, 50}, 5, 5, {20, 20, 201, 101}},
        // The near edge never moves below the origin.
        {{1, 0}, {0, 0, 100, 50}, 5, 5, {0, 0, 201, 101}},
        {{0, 0}, {10, 10, 100, 50}, 5, 5, {10, 10, 100, 50}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OutputGroupVirtualPixel::calVirtualPixelNetArea_fix(c.info, c.in, true, c.extendX, c.extendY), c.out)
            << "status " << int(c.info.status) << " " << c.in << " extend " << c.extendX << "," << c.extendY;
    }
}

namespace {
// One receiving-card entry of a layout: big-endian x, y, width, height, then two kept bytes.
std::vector<uint8_t> entry(uint16_t x, uint16_t y, uint16_t w, uint16_t h)
{
    std::vector<uint8_t> bytes;
    // Writes the high byte first, so 400 becomes 0x01, 0x90.
    for (uint16_t v : {x, y, w, h}) {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    // These two bytes are not coordinates. They are part of the comparison, so a conversion that
    // touched them would fail.
    bytes.push_back(0xAB);
    bytes.push_back(0xCD);
    return bytes;
}
}  // namespace

TEST(VirtualPixelConversion, LayoutEntriesScaleAndMoveOrGrowByOnePixel)
{
    struct Case {
        uint8_t mode;
        uint8_t trace;
        uint8_t column;
        uint8_t row;
        uint16_t areaX;
        uint16_t areaY;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    };
    // The start is scaled, rounded down and moved back by one: 10 * 3/4 is 7, then 6. Sizes round
    // down too, 50 * 3/4 being 37. With an offset bit, or an area away from the edge, the start is
    // not moved and the size grows by one instead, as in 20 and 201. Column and areaX act on x,
    // row and areaY on y.
    const Case cases[] = {
        {1, 0, 0, 0, 0, 0, entry(10, 10, 100, 50), entry(19, 19, 200, 100)},
        {1, 0, 1, 0, 0, 0, entry(10, 10, 100, 50), entry(20, 19, 201, 100)},
        // An area away from the canvas's left or top edge grows like an offset bit.
        {1, 0, 0, 1, 5, 0, entry(10, 10, 100, 50), entry(20, 20, 201, 101)},
        // At the origin nothing moves.
        {1, 0, 0, 0, 0, 0, entry(0, 0, 100, 50), entry(0, 0, 200, 100)},
        {2, 0, 0, 0, 0, 0, entry(10, 10, 100, 50), entry(14, 19, 150, 100)},
        {2, 1, 0, 0, 0, 0, entry(10, 10, 100, 50), entry(19, 14, 200, 75)},
        {3, 0, 0, 0, 0, 0, entry(10, 10, 100, 50), entry(6, 9, 75, 50)},
        {3, 1, 0, 0, 0, 0, entry(10, 10, 100, 50), entry(9, 6, 100, 37)},
        // A trace value other than 0 or 1 doubles both ways.
        {2, 2, 0, 0, 0, 0, entry(10, 10, 100, 50), entry(19, 19, 200, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " trace " << int(c.trace));
        // The conversion works in place, so it gets a copy and the table stays as it is.
        std::vector<uint8_t> data = c.in;
        EXPECT_TRUE(OutputGroupVirtualPixel::realToVirtualConnect(c.mode, c.trace, c.column, c.row, c.areaX, c.areaY,
                                                                  data.data(), data.size()));
        EXPECT_EQ(data, c.out);
    }
}

TEST(VirtualPixelConversion, LayoutConversionStaysWithinItsEntries)
{
    // Mode 0 changes nothing.
    std::vector<uint8_t> data = entry(10, 10, 100, 50);
    EXPECT_FALSE(OutputGroupVirtualPixel::realToVirtualConnect(0, 0, 0, 0, 0, 0, data.data(), data.size()));
    EXPECT_EQ(data, entry(10, 10, 100, 50));
    // A null pointer is refused even with a size that would hold ten entries.
    EXPECT_FALSE(OutputGroupVirtualPixel::realToVirtualConnect(1, 0, 0, 0, 0, 0, nullptr, 100));

    // Only the first 40 entries are converted, and only whole entries within the size.
    std::vector<uint8_t> many;
    // Makes 41 entries of 10 bytes, one more than the conversion takes.
    for (int i = 0; i < 41; ++i) {
        const std::vector<uint8_t> one = entry(10, 10, 100, 50);
        many.insert(many.end(), one.begin(), one.end());
    }
    EXPECT_TRUE(OutputGroupVirtualPixel::realToVirtualConnect(1, 0, 0, 0, 0, 0, many.data(), many.size()));
    // Bytes 390 to 399 are the fortieth entry, the last one converted; the next starts at 400 and
    // keeps its old values.
    EXPECT_EQ(std::vector<uint8_t>(many.begin() + 390, many.begin() + 400), entry(19, 19, 200, 100));
    EXPECT_EQ(std::vector<uint8_t>(many.begin() + 400, many.end()), entry(10, 10, 100, 50));

    std::vector<uint8_t> partial = entry(10, 10, 100, 50);
    const std::vector<uint8_t> second = entry(10, 10, 100, 50);
    // Leaves 15 bytes, one whole entry and half of another. The call still returns true because
    // the whole one is converted, and the five bytes after it must stay as they were.
    partial.insert(partial.end(), second.begin(), second.begin() + 5);
    EXPECT_TRUE(OutputGroupVirtualPixel::realToVirtualConnect(1, 0, 0, 0, 0, 0, partial.data(), partial.size()));
    EXPECT_EQ(std::vector<uint8_t>(partial.begin() + 10, partial.end()),
              std::vector<uint8_t>(second.begin(), second.begin() + 5));
}
