// Blanking timing of video formats: fixed table, CVT, custom blanking, stored EDIDs.
#include "core/edid/EDID.h"
#include "core/edid/videoTimingMatcher.h"
#include "tests/core/edid/EdidTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {
using edid_test::port;
using edid_test::recordOf;

// Checks the blanking and pixel clock computed for video formats, and the lookups of timing ids
// and VICs. CalculateDetailTiming and CalCVTtiming are tested with plain sizes and rates;
// CalVideoTiming takes a whole record, whose flag word chooses between standard timing, custom
// blanking and a stored EDID. These functions have two overloads, selected by the output type:
// tagSBlankTiming has a whole-number clock and tagSBlankTiming_lcd a double one. Many tests run
// both and compare them.
constexpr uint16_t kTableStandard = 2 << 8;
constexpr uint16_t kCustomBlanking = 1 << 12;
constexpr uint16_t kRawEdid = 2 << 12;

struct STimingCase {
    const char* name;
    int width;
    int height;
    double rate;
    uint8_t standard;
    uint16_t hBlank;
    uint16_t hFrontPorch;
    uint16_t hSync;
    uint16_t vBlank;
    uint8_t vFrontPorch;
    uint8_t vSync;
    // Bit 0 is horizontal and bit 1 vertical, set for positive. CVT therefore gives 2, reduced
    // blanking 1, and the 1080p table entries 3.
    uint8_t polarity;
    // Total width times total height times rate, with no rounding to a coarser clock step: 2200 x
    // 1125 x 60 = 148500000.
    uint32_t pixelClk;
};

// Published CVT and CEA/VESA timings of the standard modes.
const STimingCase kTimingCases[] = {
    {"table_1080p60", 1920, 1080, 60, TimingStandard_Table, 280, 88, 44, 45, 4, 5, 3, 148500000},
    {"table_1080p30", 1920, 1080, 30, TimingStandard_Table, 280, 88, 44, 45, 4, 5, 3, 74250000},
    {"table_1080p50", 1920, 1080, 50, TimingStandard_Table, 720, 528, 44, 45, 4, 5, 3, 148500000},
    {"table_2160p60", 3840, 2160, 60, TimingStandard_Table, 560, 176, 88, 90, 8, 10, 3, 594000000},
    {"table_1024x768", 1024, 768, 60, TimingStandard_Table, 320, 24, 136, 38, 3, 6, 0, 64995840},
    {"table_800x600_120", 800, 600, 120, TimingStandard_Table, 160, 48, 32, 36, 3, 4, 1, 73267200},
    {"cvt_1280x1024", 1280, 1024, 60, TimingStandard_CVT, 432, 80, 136, 39, 3, 7, 2, 109191360},
    {"cvt_1080p60", 1920, 1080, 60, TimingStandard_CVT, 656, 128, 200, 40, 3, 5, 2, 173107200},
    {"cvt_rb_1080p60", 1920, 1080, 60, TimingStandard_CVT_RB, 160, 48, 32, 31, 3, 5, 1, 138652800},
    // A standard that is not the table computes CVT even for a format the table has.
    {"custom_std_1080p60", 1920, 1080, 60, TimingStandard_Custom, 656, 128, 200, 40, 3, 5, 2, 173107200},
    // 59.94 Hz is truncated to 59 before the lookup, so the table falls back to CVT-RB.
    {"table_1080p5994", 1920, 1080, 59.94, TimingStandard_Table, 160, 48, 32, 31, 3, 5, 1, 138514143},
    {"table_unknown_format", 1600, 1200, 60, TimingStandard_Table, 160, 48, 32, 35, 3, 4, 1, 130416000},
};

class DetailTiming : public ::testing::TestWithParam<STimingCase> {};

TEST_P(DetailTiming, MatchesTheStandardTiming)
{
    const STimingCase& c = GetParam();
    tagSBlankTiming t;
    CalculateDetailTiming(c.width, c.height, c.rate, c.standard, BitWidth_None, &t);
    EXPECT_EQ(t.hBlank, c.hBlank);
    EXPECT_EQ(t.hFrontPorch, c.hFrontPorch);
    EXPECT_EQ(t.hSync, c.hSync);
    EXPECT_EQ(t.vBlank, c.vBlank);
    EXPECT_EQ(t.vFrontPorch, c.vFrontPorch);
    EXPECT_EQ(t.vSync, c.vSync);
    EXPECT_EQ(t.syncPolarity, c.polarity);
    // Single-precision rate: allow the last few hertz of rounding.
    EXPECT_NEAR(double(t.pixelClk), double(c.pixelClk), 8.0);

    tagSBlankTiming_lcd precise;
    CalculateDetailTiming(c.width, c.height, c.rate, c.standard, BitWidth_None, &precise);
    EXPECT_EQ(precise.hBlank, c.hBlank);
    EXPECT_EQ(precise.vBlank, c.vBlank);
    // Uses the rate in double precision. At 59.94 Hz this is 138514147.2, about 4 Hz from the
    // single-precision figure in the table.
    const double exact = double(c.width + c.hBlank) * (c.height + c.vBlank) * c.rate;
    EXPECT_NEAR(precise.pixelClk, exact, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(StandardModes, DetailTiming, ::testing::ValuesIn(kTimingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CvtTiming, RoundsWidthForTheAspectTestButClocksTheRequestedWidth)
{
    tagSBlankTiming rounded;
    tagSBlankTiming odd;
    CalCVTtiming(1280, 1024, 60, 0, 0, 0, &rounded);
    CalCVTtiming(1277, 1024, 60, 0, 0, 0, &odd);
    EXPECT_EQ(odd.vSync, 7);  // 1277 rounds up to 1280, a 5:4 format
    EXPECT_EQ(odd.hBlank, rounded.hBlank);
    EXPECT_EQ(odd.vBlank, rounded.vBlank);
    // The rounded width serves only the choice of blanking; the clock counts 1277 active pixels,
    // not 1280.
    EXPECT_EQ(odd.pixelClk, uint32_t((1277 + odd.hBlank) * (1024 + odd.vBlank) * 60));
}

TEST(CvtTiming, AspectRatiosGiveTheirVerticalSync)
{
    const struct {
        int width, height, vSync;
    } cases[] = {{1024, 768, 4}, {1920, 1080, 5}, {1680, 1050, 6}, {1280, 1024, 7}, {1000, 600, 7}, {1600, 1300, 10}};
    for (const auto& c : cases) {
        tagSBlankTiming t;
        CalCVTtiming(c.width, c.height, 60, 0, 1, 0, &t);
        EXPECT_EQ(t.vSync, c.vSync) << c.width << "x" << c.height;
    }
}

TEST(CvtTiming, DoublePathGivesTheExactFractionalClock)
{
    tagSBlankTiming_lcd t;
    CalCVTtiming(1920, 1080, 59.94, 0, 1, 0, &t);
    // Reduced blanking makes 2080 x 1111 in total. Writing the rate as 5994 / 100 keeps the
    // product whole until the last division, so the expected value is rounded only once.
    EXPECT_DOUBLE_EQ(t.pixelClk, 2080.0 * 5994 * 1111 / 100);
}

TEST(CvtTiming, ZeroOrNonFiniteRatesGiveABoundedClock)
{
    const struct {
        double rate;
        uint32_t clock;
    } cases[] = {{0.0, 0}, {-1.0, 0}, {1e300, UINT32_MAX}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        tagSBlankTiming t;
        CalCVTtiming(1920, 1080, c.rate, 1, 0, 1, &t);
        EXPECT_EQ(t.pixelClk, c.clock) << c.rate;
        tagSBlankTiming_lcd d;
        // The double version needs no upper limit, but it must not pass NaN on, even with a
        // negative width.
        CalCVTtiming(-5, 70000, c.rate, 0, 1, 1, &d);
        EXPECT_FALSE(std::isnan(d.pixelClk)) << c.rate;
    }
}

TEST(VideoTiming, TableRecordOnMultiPixelPortsDividesTheClock)
{
    const struct {
        uint8_t portType;
        uint16_t width, height;
        uint32_t clock;
    } cases[] = {
        {0, 1920, 1080, 148500000},       {176, 1920, 1080, 148500000 / 4}, {176, 1280, 1024, 107964480 / 4},
        {161, 1920, 1080, 148500000 / 2}, {162, 1024, 768, 64995840 / 2},   {161, 640, 480, 23712000},
    };
    for (const auto& c : cases) {
        const tagSVibVideoEDID record = recordOf(c.width, c.height, 6000, kTableStandard);
        tagSBlankTiming t;
        t.freq = 12.5F;  // left as the caller set it
        CalVideoTiming(port(c.portType), 0, 2, &record, &t);
        EXPECT_EQ(t.hPixel, c.width);
        EXPECT_EQ(t.vLine, c.height);
        // With the table standard the rate field is not written, so callers must set it
        // themselves. Custom blanking and stored EDIDs do fill it in, as the next tests show.
        EXPECT_EQ(t.freq, 12.5F);
        // 640x480 is below the two-pixel threshold: its whole CVT-RB clock
        EXPECT_EQ(t.pixelClk, c.clock) << int(c.portType) << " " << c.width;

        tagSBlankTiming_lcd d;
        CalVideoTiming(port(c.portType), 0, 2, &record, &d);
        EXPECT_NEAR(d.pixelClk, double(t.pixelClk), 1.0);
    }
}

TEST(VideoTiming, CustomBlankingIsCopiedWhole)
{
    tagSVibVideoEDID record = recordOf(1920, 1080, 5994, kCustomBlanking | 2);
    // Order: front porches, syncs, two polarities, back porches. Horizontal blanking is 88 + 44 +
    // 148 = 280, vertical 4 + 5 + 36 = 45, and polarities 1 and 1 combine to 3.
    const uint8_t blanking[] = {88, 0, 4, 0, 44, 0, 5, 0, 1, 1, 148, 0, 36, 0};
    std::memcpy(record.data, blanking, sizeof blanking);

    tagSBlankTiming_lcd d;
    CalVideoTiming(port(16), 0, 2, &record, &d);
    EXPECT_EQ(d.hBlank, 280);
    EXPECT_EQ(d.hFrontPorch, 88);
    EXPECT_EQ(d.hSync, 44);
    EXPECT_EQ(d.vBlank, 45);
    EXPECT_EQ(d.vFrontPorch, 4);
    EXPECT_EQ(d.vSync, 5);
    EXPECT_EQ(d.syncPolarity, 3);
    EXPECT_DOUBLE_EQ(d.freq, 59.94);
    // The double version keeps 59.94 as written, giving 148351500 Hz. The single-precision one
    // below uses 60 / 1.001 and gives 148351648, so the two differ by about 148 Hz.
    EXPECT_DOUBLE_EQ(d.pixelClk, 59.94 * 2200 * 1125);

    tagSBlankTiming t;
    CalVideoTiming(port(16), 0, 2, &record, &t);
    EXPECT_FLOAT_EQ(t.freq, float(60.0 / 1.001));
    // One float step at this size is 16 Hz.
    EXPECT_NEAR(double(t.pixelClk), 148351648.0, 16.0);
}

TEST(VideoTiming, RawEdidDecodesItsFirstDescriptor)
{
    tagSVibVideoEDID source = recordOf(1920, 1080, 6000, kTableStandard);
    tagSVibVideoEDID raw = recordOf(0, 0, 0, kRawEdid);
    // Makes a real EDID first and stores it in the raw record, so encoder and decoder are tested
    // against each other.
    ASSERT_TRUE(CalEDID(Board_HDMIx4In, port(16), 0, 2, &source, raw.data, 0, false));

    tagSBlankTiming t;
    CalVideoTiming(port(16), 0, 2, &raw, &t);
    EXPECT_EQ(t.hPixel, 1920);
    EXPECT_EQ(t.vLine, 1080);
    EXPECT_EQ(t.hBlank, 280);
    EXPECT_EQ(t.hFrontPorch, 88);
    EXPECT_EQ(t.hSync, 44);
    EXPECT_EQ(t.vBlank, 45);
    EXPECT_EQ(t.vFrontPorch, 4);
    EXPECT_EQ(t.vSync, 5);
    EXPECT_EQ(t.syncPolarity, 0);
    EXPECT_EQ(t.pixelClk, 148500000U);
    // The descriptor holds no rate; it is worked out as 148500000 / (2200 x 1125).
    EXPECT_EQ(t.freq, 60.0F);

    tagSBlankTiming_lcd d;
    CalVideoTiming(port(16), 0, 2, &raw, &d);
    EXPECT_DOUBLE_EQ(d.freq, 60.0);

    // An empty descriptor has no rate rather than a division by zero.
    std::memset(raw.data, 0, sizeof raw.data);
    CalVideoTiming(port(16), 0, 2, &raw, &t);
    CalVideoTiming(port(16), 0, 2, &raw, &d);
    EXPECT_EQ(t.freq, 0.0F);
    EXPECT_EQ(d.freq, 0.0);
    EXPECT_EQ(t.hBlank, 0);
}

TEST(VideoTiming, NullArgumentsLeaveTheOutputAlone)
{
    tagSBlankTiming t;
    t.hBlank = 7;
    CalVideoTiming(port(0), 0, 2, nullptr, &t);
    EXPECT_EQ(t.hBlank, 7);
    const tagSVibVideoEDID record = recordOf(1920, 1080, 6000, 0);
    // Passes if it returns without writing. The cast is needed because a bare nullptr would fit
    // both overloads.
    CalVideoTiming(port(0), 0, 2, &record, static_cast<tagSBlankTiming*>(nullptr));
}

TEST(VideoTiming, MatchTimingIdLeavesUnknownFormatsUnchanged)
{
    int id = 99;
    // The id is written only on a match, so callers must set a default first. The rate must match
    // as a whole number: 59 does not count as 60.
    MatchTimingID(1920, 1080, 59, &id);
    EXPECT_EQ(id, 99);
    MatchTimingID(1440, 900, 60, &id);
    EXPECT_EQ(id, 6);
    MatchTimingID(4096, 2160, 30, &id);
    EXPECT_EQ(id, 17);
}

TEST(VideoTiming, VicOfFormats)
{
    const struct {
        int width, height;
        float rate;
        int vic;
    } cases[] = {
        {1920, 1080, 59.94F, 16},  {3840, 2160, 30.0F, 95},  {1600, 1200, 60.0F, 0},    {640, 480, 60.0F, 1},
        {720, 480, 59.94F, 2},     {1280, 720, 60.0F, 4},    {1920, 1080, 23.976F, 32}, {4096, 2160, 60.0F, 102},
        {1280, 720, 47.952F, 108}, {3840, 2160, 48.0F, 114}, {1920, 1080, 119.88F, 63}, {1920, 1080, 99.9F, 64},
        {1920, 1080, 24.5F, 33},   {1920, 1080, 1e30F, 0},
    };
    // Unlike MatchTimingID, this accepts nearby rates: 59.94 finds the 60 Hz VIC 16 and 23.976 the
    // 24 Hz VIC 32. 24.5 lies midway and goes to 25 Hz, VIC 33. Unknown formats and the huge rate
    // 1e30 give 0.
    for (const auto& c : cases) {
        EXPECT_EQ(GetVICFromVideoTiming(c.width, c.height, c.rate), c.vic)
            << c.width << "x" << c.height << "@" << c.rate;
    }
}

TEST(VideoTiming, ValidDecimal)
{
    // A fraction of one millionth counts as none. The limit does not grow with the value: 0.7
    // still counts on a number near 300 million, where it is relatively smaller than the fraction
    // rejected here.
    EXPECT_FALSE(hasValidDecimal(25.000001));
    EXPECT_TRUE(hasValidDecimal(25.5));
    EXPECT_FALSE(hasValidDecimal(-3.0));
    EXPECT_TRUE(hasValidDecimal(296703296.7));
}

}  // namespace
