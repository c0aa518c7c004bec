// A port area in a screen's virtual-pixel coordinates.
#include "module/og/virtualPixel/OutputGroupVirtualPixel.h"

#include <gtest/gtest.h>

#include <ostream>

// Found by the test framework's printer; kept to this file.
static std::ostream& operator<<(std::ostream& os, const SCanvasRect& r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {
constexpr uint8_t kTrace = tagSOGVirtualPixelInfo::kTraceMode;
constexpr uint8_t kRow = tagSOGVirtualPixelInfo::kRowOffset;
constexpr uint8_t kColumn = tagSOGVirtualPixelInfo::kColumnOffset;
}  // namespace

TEST(VirtualPixelConversion, ScalesAndWidensAwayFromTheOrigin)
{
    struct Case {
        tagSOGVirtualPixelInfo info;
        SCanvasRect in;
        bool keepLarge;
        SCanvasRect out;
    };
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

TEST(VirtualPixelConversion, FixedFormWidensOnlyWhereAsked)
{
    struct Case {
        tagSOGVirtualPixelInfo info;
        SCanvasRect in;
        int extendX;
        int extendY;
        SCanvasRect out;
    };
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
