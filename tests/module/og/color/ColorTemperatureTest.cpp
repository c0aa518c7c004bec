// Colour-temperature gains from the white-point tables and the brightness factor.
#include "core/color/ColorLogCapture.h"
#include "module/og/color/CColorTemperature.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

// Checks the red, green and blue gains that CColorTemperature derives from a temperature and a set
// of primaries, and the brightness factor that goes with them. The plain tests use a calculator
// without a screen and call its coarse and fine tables through coarse() and fine(). The fixture
// tests first store a calibration record with setMeasured() and then call precise(), which reads
// it through the screen. Outputs start at marker values such as -1 or -3, so a result that was not
// written can be told from a computed one.
struct SRgb {
    float r = -1, g = -1, b = -1;
};

SRgb coarse(CColorTemperature& ct, uint32_t kelvin)
{
    SRgb out;
    ct.GetColorTempRGB(kelvin, ct.defaultRed(), ct.defaultGreen(), ct.defaultBlue(), out.r, out.g, out.b);
    return out;
}

SRgb fine(CColorTemperature& ct, uint32_t kelvin)
{
    SRgb out;
    ct.GetColorTempRGBPrecise(kelvin, ct.defaultRed(), ct.defaultGreen(), ct.defaultBlue(), out.r, out.g, out.b);
    return out;
}

// A tolerance of 0 demands equal values; the clamping and unit-gain tests use it that way.
void expectRgb(const SRgb& actual, float r, float g, float b, float tolerance)
{
    EXPECT_NEAR(actual.r, r, tolerance);
    EXPECT_NEAR(actual.g, g, tolerance);
    EXPECT_NEAR(actual.b, b, tolerance);
}

TEST(ColorTemperature, FineTableFollowsTheLoci)
{
    CColorTemperature ct(nullptr);
    const struct {
        uint32_t kelvin;
        float x, y;
    } rows[] = {{2000, 0.526903F, 0.413258F}, {2100, 0, 0.414576F},         {2200, 0, 0.415203F},
                {3900, 0.385066F, 0.379544F}, {4000, 0.382344F, 0.383766F}, {6500, 0.3127F, 0.329F},
                {7000, 0.305357F, 0.321646F}, {11000, 0.273748F, 0.285843F}};
    // A row with x = 0 checks y alone. The table starts at 2000 K in steps of 100, so 2000 is
    // index 0, 6500 is 45 and 11000 is 90. Between 3900 and 4000 K y rises although x falls,
    // because the points change there from the Planckian to the daylight locus.
    for (const auto& row : rows) {
        const auto& entry = ct.fineTable()[row.kelvin / 100 - 20];
        EXPECT_EQ(entry.kelvin, row.kelvin);
        if (row.x != 0) {
            EXPECT_NEAR(entry.x, row.x, 1.5e-6F) << row.kelvin;
        }
        EXPECT_NEAR(entry.y, row.y, 1.5e-6F) << row.kelvin;
    }
}

TEST(ColorTemperature, GainsOfTheDefaultPrimaries)
{
    CColorTemperature ct(nullptr);
    // In each of the three cases the largest gain is exactly 1 and the others lie below it: red at
    // 3000 K and 5000 K, blue at 9300 K.
    expectRgb(coarse(ct, 3000), 1.0F, 0.65427F, 0.20076F, 2e-5F);
    expectRgb(coarse(ct, 9300), 0.70071F, 0.75764F, 1.0F, 2e-5F);  // between the 9200 and 10000 K rows
    expectRgb(fine(ct, 5000), 1.0F, 0.94209F, 0.65439F, 2e-5F);
}

TEST(ColorTemperature, NeutralAndClampedTemperatures)
{
    CColorTemperature ct(nullptr);
    // Used for all three primaries, which makes them one single point from which no gains can be
    // solved. Unit gains for 0 and 6500 K therefore show that the primaries are not used.
    const tagSLXY odd{5, 0.4F, 0.2F};
    for (uint32_t kelvin : {0U, 6500U}) {
        SRgb a;
        SRgb b;
        ct.GetColorTempRGB(kelvin, odd, odd, odd, a.r, a.g, a.b);
        ct.GetColorTempRGBPrecise(kelvin, odd, odd, odd, b.r, b.g, b.b);
        for (float v : {a.r, a.g, a.b, b.r, b.g, b.b}) {
            EXPECT_EQ(v, 1.0F) << kelvin;
        }
    }
    // Outside its table a temperature takes the nearest end: 2000 to 10000 K for the coarse table
    // and 2000 to 11000 K for the fine one.
    expectRgb(coarse(ct, 1500), coarse(ct, 2000).r, coarse(ct, 2000).g, coarse(ct, 2000).b, 0.0F);
    expectRgb(coarse(ct, 12000), coarse(ct, 10000).r, coarse(ct, 10000).g, coarse(ct, 10000).b, 0.0F);
    expectRgb(fine(ct, 12000), fine(ct, 11000).r, fine(ct, 11000).g, fine(ct, 11000).b, 0.0F);
    expectRgb(fine(ct, 1500), fine(ct, 2000).r, fine(ct, 2000).g, fine(ct, 2000).b, 0.0F);

    // 6550 K uses the 6500 K row, whose point is D65 and not the unit gains' white.
    const SRgb near = fine(ct, 6550);
    // The fine table does not interpolate: 6550 and 6599 both round down to index 45 and give
    // identical gains.
    expectRgb(near, fine(ct, 6599).r, fine(ct, 6599).g, fine(ct, 6599).b, 0.0F);
    EXPECT_LT(std::min({near.r, near.g, near.b}), 0.99F);
}

class ScreenColorTemperature : public ::testing::Test {
protected:
    void setMeasured(uint8_t mode)
    {
        // Sets the calibration mode and stores the primaries and white of colour space 1, each as
        // L, x, y in the order red, green, blue, white. It has to run before precise(), which
        // takes its primaries from this record.
        tagSOGPreciseColorManagement record;
        record.afterCaliMode = mode;
        record.afterCaliColorSpace = 1;
        const auto& s = kScreenColorSpaces[1];
        record.afterCaliScreen = {s.red.L,  s.red.x,  s.red.y,  s.green.L, s.green.x, s.green.y,
                                  s.blue.L, s.blue.x, s.blue.y, s.white.L, s.white.x, s.white.y};
        screen->getColor()->SetOGPreciseColorManagement(record);
    }
    SRgb precise(const tagSColorTempDeviceData& device, uint16_t kelvin, float level, float& factor)
    {
        SRgb out;
        // The same level goes to all three channels. factor is passed through by reference, so the
        // caller's starting value survives when the calculation leaves it alone.
        CColorTemperature(screen, device).GetColorTempPrecise(kelvin, level, level, level, out.r, out.g, out.b, factor);
        return out;
    }

    std::shared_ptr<COutputGroup> screen = std::make_shared<COutputGroup>();
};

TEST_F(ScreenColorTemperature, BrightnessFactorKeepsTheWhiteLuminance)
{
    setMeasured(1);
    tagSColorTempDeviceData device;
    // Bit 4 switches the brightness factor on; the end of this test clears it and gets 1.
    device.vpMiscellaneous = 1U << 4;
    const struct {
        std::array<float, 9> coef;
        float level;
        float factor;
    } cases[] = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 10000, 1.0F},
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 5000, 2.0F},
        {{0.5F, 0, 0, 0, 0.5F, 0, 0, 0, 0.5F}, 10000, 2.0F},  // seen through the last conversion
        {{0.005F, 0, 0, 0, 1, 0, 0, 0, 1}, 10000, 1.0F},      // a diagonal under 0.01: primaries as they are
    };
    // At 6500 K the gains are 1, so the factor shows the level and the conversion alone: 10000 /
    // 5000 is 2, and a diagonal of 0.5 halves the light and also gives 2.
    for (const auto& c : cases) {
        device.convertCoefficient = c.coef;
        float factor = -1;
        const SRgb gains = precise(device, 6500, c.level, factor);
        expectRgb(gains, 1, 1, 1, 0);
        EXPECT_NEAR(factor, c.factor, 1e-5F) << c.level << " " << c.coef[0];
    }

    // At level 5000 the factor would be 2 with the bit set. Without it the result is 1, and it is
    // written, since factor started at -1.
    device.vpMiscellaneous = 0;
    float factor = -1;
    precise(device, 6500, 5000, factor);
    EXPECT_EQ(factor, 1.0F);
}

TEST_F(ScreenColorTemperature, MeasuredPrimariesGiveTheFineTableGains)
{
    setMeasured(2);
    float factor = 0;
    const SRgb gains = precise({}, 3000, 10000, factor);
    CColorTemperature ct(nullptr);
    const auto& s = kScreenColorSpaces[1];
    SRgb expected;
    // The reference result comes from the same primaries passed in directly, so the test compares
    // the two paths and needs no fixed numbers.
    ct.GetColorTempRGBPrecise(3000, s.red, s.green, s.blue, expected.r, expected.g, expected.b);
    expectRgb(gains, expected.r, expected.g, expected.b, 1e-5F);
    EXPECT_EQ(factor, 1.0F);
}

TEST_F(ScreenColorTemperature, WithoutCalibrationTheDefaultPrimariesAndCoarseTableAreUsed)
{
    setMeasured(0);
    float factor = -3;
    const SRgb gains = precise({}, 3000, 10000, factor);
    // The same gains as the coarse table gives for 3000 K in GainsOfTheDefaultPrimaries, although
    // the record still holds the primaries of space 1.
    expectRgb(gains, 1.0F, 0.65427F, 0.20076F, 2e-5F);
    // On this path factor is not written, so a caller has to initialise it.
    EXPECT_EQ(factor, -3.0F);
}

TEST_F(ScreenColorTemperature, UnusablePrimariesGiveUnitGains)
{
    setMeasured(3);  // no such mode: no primaries
    float factor = -3;
    expectRgb(precise({}, 3000, 10000, factor), 1, 1, 1, 0);
    EXPECT_EQ(factor, -3.0F);

    tagSLXY r;
    tagSLXY g;
    tagSLXY b;
    // Without a screen there is no calibration record to take the primaries from, and the call
    // reports that by returning false.
    EXPECT_FALSE(CColorTemperature(nullptr).CalTargetRGBLXY(r, g, b));
    SRgb none;
    CColorTemperature(nullptr).GetColorTempPrecise(3000, 1, 1, 1, none.r, none.g, none.b, factor);
    expectRgb(none, 1, 1, 1, 0);
}

TEST_F(ScreenColorTemperature, ZeroLevelsKeepTheFactorAndLog)
{
    setMeasured(1);
    tagSColorTempDeviceData device;
    device.vpMiscellaneous = 1U << 4;
    // Has to exist before the calculation, or the message would be missed.
    ColorLogCapture log;
    float factor = 0.75F;
    // With a level of 0 the factor would need a division by zero. The non-finite result is logged
    // and not stored, so the caller keeps 0.75.
    precise(device, 6500, 0, factor);
    EXPECT_EQ(factor, 0.75F);
    EXPECT_TRUE(log.contains("non-finite brightness factor"));
}

}  // namespace
