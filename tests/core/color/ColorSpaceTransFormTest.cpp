// Target-to-screen conversion matrices and their 3x3 maths.
#include "core/color/CColorSpaceTransForm.h"
#include "core/color/ColorLogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace {

using Coef = std::array<float, 9>;

// Tests the 3x3 matrices that convert a target colour space to the primaries of a screen. Most
// tests go through transform(), which runs calcColorTransformCoef, and compare nine floats with
// worked values, with the identity or with a second run. The rest call the normalising step, the
// matrix inverse, the equation solver and the gamut comparison directly. The named colour spaces
// are picked from the production tables by index, so reordering those tables changes what is
// tested here.
const tagSSenderTargetCordinate kBt709 = kTargetColorSpaces[1];
const tagSSenderTargetCordinate kBt2020 = kTargetColorSpaces[7];
const tagSSenderColorCordinate kP3Screen = kScreenColorSpaces[0];
const tagSSenderColorCordinate kBt709Screen = kScreenColorSpaces[1];
const Coef kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The argument order differs from calcColorTransformCoef, which takes the before-calibration
// screen third. The output is prefilled with -7 so that a coefficient left unwritten shows up in
// the comparison.
Coef transform(const tagSSenderTargetCordinate& target, const tagSSenderColorCordinate& screen, uint8_t convert,
               uint8_t hdr = 0, const tagSSenderColorCordinate& before = {}, uint8_t beforeValid = 0)
{
    Coef out;
    out.fill(-7.0F);
    CColorSpaceTransForm().calcColorTransformCoef(target, screen, before, hdr, convert, beforeValid, out.data());
    return out;
}

// A tolerance of 0 demands equal values, and NaN fails at any tolerance.
void expectCoef(const Coef& actual, const Coef& expected, float tolerance)
{
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "coefficient [" << i / 3 << "][" << i % 3 << "]";
    }
}

struct STransformCase {
    const char* name;
    tagSSenderTargetCordinate target;
    tagSSenderColorCordinate screen;
    // Stored row by row, so column j is at j, j + 3 and j + 6. Each column adds up to about 1: for
    // bt709_on_p3 column 0 is 0.8221 + 0.1775 + 0 = 0.9996.
    Coef expected;
};

// Results are rounded to four decimals; allow one unit of the last one.
const STransformCase kTransformCases[] = {
    {"bt709_on_its_own_primaries", kBt709, kBt709Screen, {0.9997F, 0, 0, 0, 0.9996F, 0, 0, 0, 1.0F}},
    {"bt709_on_p3", kBt709, kP3Screen, {0.8221F, 0.0332F, 0.0171F, 0.1775F, 0.9658F, 0.0724F, 0, 0, 0.9105F}},
    {"bt2020_on_bt709",
     kBt2020,
     kBt709Screen,
     {1.6599F, -0.1245F, -0.0182F, -0.5874F, 1.1324F, -0.1006F, -0.0728F, -0.0083F, 1.1187F}},
};

// GoogleTest does not allow TEST and TEST_P to share a suite name, so the plain tests below use
// ColorTransformCoef.
class ColorTransform : public ::testing::TestWithParam<STransformCase> {};

TEST_P(ColorTransform, MatchesTheWorkedExample)
{
    const STransformCase& c = GetParam();
    expectCoef(transform(c.target, c.screen, 1), c.expected, 1.01e-4F);
}

// Case names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Gamuts, ColorTransform, ::testing::ValuesIn(kTransformCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColorTransformCoef, WithoutConversionTheIdentityIsSentUnnormalised)
{
    EXPECT_EQ(transform(kBt2020, kBt709Screen, 0), kIdentity);
}

TEST(ColorTransformCoef, HdrScalesTheTargetMatrixByTheWholeChain)
{
    // Without valid before-calibration data the chain is P itself: same as the plain path.
    expectCoef(transform(kBt709, kP3Screen, 1, 1), transform(kBt709, kP3Screen, 1), 0.0F);

    // Through a before-calibration screen of twice the luminance the chain is P / 2,
    // so the sent matrix is the normalised P doubled, each column then clipped to 1.
    tagSSenderColorCordinate brighter = kP3Screen;
    brighter.red.L *= 2;
    brighter.green.L *= 2;
    brighter.blue.L *= 2;
    const Coef plain = transform(kBt709, kP3Screen, 1, 1);
    const Coef chained = transform(kBt709, kP3Screen, 1, 1, brighter, 1);
    // These are the entries off the diagonal. Doubling a value rounded to four decimals can add an
    // error of 1e-4 and rounding the chained one another 0.5e-4, which stays inside 2e-4.
    for (int i : {1, 2, 3, 5, 6, 7}) {
        EXPECT_NEAR(chained[i], 2 * plain[i], 2e-4F) << i;
    }
    // Column 0 would be 1.6442 + 0.3550, well over 1. The clip keeps the off-diagonal entries and
    // lowers only the diagonal, to about 0.645.
    EXPECT_FLOAT_EQ(chained[0], 1 - (chained[3] + chained[6]));
    EXPECT_FLOAT_EQ(chained[4], 1 - (chained[1] + chained[7]));
    EXPECT_FLOAT_EQ(chained[8], 1 - (chained[2] + chained[5]));
}

TEST(ColorTransformCoef, NonFiniteResultsAreReplacedByTheIdentityAndLogged)
{
    tagSSenderTargetCordinate zeroY = kBt709;
    zeroY.greenY = 0;
    tagSSenderColorCordinate noRed = kBt709Screen;
    noRed.red.L = 0;  // a zero pivot
    // Everything is zero apart from the white luminance, so the primaries give no usable matrix.
    tagSSenderColorCordinate dark{};
    dark.white.L = 1;
    tagSSenderTargetCordinate nan = kBt709;
    nan.redX = std::numeric_limits<float>::quiet_NaN();

    const struct {
        const char* name;
        tagSSenderTargetCordinate target;
        tagSSenderColorCordinate screen;
    } cases[] = {{"zero y", zeroY, kBt709Screen},
                 {"zero pivot", kBt709, noRed},
                 {"dark", kBt709, dark},
                 {"nan", nan, kBt709Screen}};
    for (const auto& c : cases) {
        // A new capture for each case, so that a message from an earlier case cannot satisfy the
        // check below.
        ColorLogCapture log;
        EXPECT_EQ(transform(c.target, c.screen, 1), kIdentity) << c.name;
        EXPECT_TRUE(log.contains("identity sent instead")) << c.name;
    }
}

TEST(ColorTransformCoef, AdjustNormalisesRoundsAndClipsColumns)
{
    CColorSpaceTransForm maths;
    Coef coef = {1.2F, 0.1F, 0.0F, 0.3F, 1.0F, 0.0F, 0.0F, 0.0F, 0.5F};
    // The scale is taken from this second array, not from the one being changed. A separate copy
    // keeps it constant while coef is overwritten.
    const Coef ref = coef;
    maths.adjustEachColorComponent(coef.data(), ref.data(), 1);
    // largest column sum 1.5: column 0 becomes 0.8 + 0.2 = 1.0, column 1 0.0667 + 0.6667
    expectCoef(coef, {0.8F, 0.0667F, 0.0F, 0.2F, 0.6667F, 0.0F, 0.0F, 0.0F, 0.3333F}, 1e-6F);

    Coef untouched = {1.2F, 0.1F, 0.0F, 0.3F, 1.0F, 0.0F, 0.0F, 0.0F, 0.5F};
    // With the last argument 0 the coefficients are left as they are, with no scaling, rounding or
    // clipping.
    maths.adjustEachColorComponent(untouched.data(), untouched.data(), 0);
    EXPECT_EQ(untouched, ref);

    // A rounded column just over 1 gives up the excess on its diagonal only.
    Coef over = {0.33335F, 0, 0, 0.33335F, 1, 0, 0.33335F, 0, 1};
    const Coef scale = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The largest column sum of scale is 1, so nothing is divided. Each 0.33335 rounds to 0.3334,
    // the column reaches 1.0002, and the diagonal drops to 0.3332.
    maths.adjustEachColorComponent(over.data(), scale.data(), 1);
    EXPECT_FLOAT_EQ(over[0], 1.0F - (0.3334F + 0.3334F));
    EXPECT_FLOAT_EQ(over[3], 0.3334F);
}

TEST(ColorMatrix, InverseAndSolve)
{
    CMatrix m;
    const float a[3][3] = {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}};
    float inverse[3][3];
    ASSERT_TRUE(m.PseudoInv(a, inverse));
    float product[3][3];
    m.matrixMul(a, inverse, product);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(product[i][j], i == j ? 1.0F : 0.0F, 1e-6F);
        }
    }
    EXPECT_EQ(a[0][0], 2.0F);  // the input stays as it was

    // luminances of the BT.709 primaries that add up to a D65 white of 1
    float primaries[3][3];
    const float xs[3] = {0.64F, 0.3F, 0.15F};
    const float ys[3] = {0.33F, 0.6F, 0.06F};
    for (int j = 0; j < 3; ++j) {
        // Each column is a primary as XYZ with Y = 1: X = x / y and Z = (1 - x - y) / y.
        primaries[0][j] = xs[j] / ys[j];
        primaries[1][j] = 1;
        primaries[2][j] = ((1 - xs[j]) - ys[j]) / ys[j];
    }
    const float white[3] = {0.3127F / 0.329F, 1, ((1 - 0.3127F) - 0.329F) / 0.329F};
    float s[3];
    // The middle row is all ones and white has Y = 1, so the three luminances must add up to 1:
    // 0.21264 + 0.71517 + 0.07219.
    ASSERT_TRUE(m.SolveEqu(primaries, white, s));
    EXPECT_NEAR(s[0], 0.21264F, 1e-5F);
    EXPECT_NEAR(s[1], 0.71517F, 1e-5F);
    EXPECT_NEAR(s[2], 0.07219F, 1e-5F);
}

TEST(ColorMatrix, GamutSamenessCountsLuminancesToo)
{
    CColorSpaceTransForm maths;
    tagSSenderColorCordinate other = kP3Screen;
    EXPECT_TRUE(maths.judgeColorGamutSame(kP3Screen, other));
    float out[3][3] = {};
    // For equal gamuts the result is the exact identity, hence the comparisons without tolerance.
    maths.calcCoef(kP3Screen, other, out);
    EXPECT_EQ(out[0][0], 1.0F);
    EXPECT_EQ(out[0][1], 0.0F);

    other.white.L += 2e-5F;  // one float step at 144.53 is about 1.5e-5
    // Only the white luminance differs, and by a single float step, yet the gamuts no longer count
    // as the same.
    EXPECT_FALSE(maths.judgeColorGamutSame(kP3Screen, other));
    float full[3][3] = {};
    maths.calcCoef(kP3Screen, other, full);
    // Same primaries: the full computation lands next to the identity, not on it exactly written.
    EXPECT_NEAR(full[0][0], 1.0F, 1e-5F);
    EXPECT_NEAR(full[1][0], 0.0F, 1e-5F);
}

}  // namespace
