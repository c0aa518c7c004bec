/*
 * Works out the red, green and blue gains that move a screen's white to a colour temperature. The
 * constructor fills two white-point tables, one in 100 K steps and one coarse. GetColorTempPrecise
 * is the main path: it reads the screen's colour record, then either uses default primaries with
 * the coarse table, or has CalTargetRGBLXY derive the effective primaries and looks up the fine
 * table. Both lookups end in gainsFor, which solves for the mix of primaries. The precise path
 * also yields a factor that makes up for the luminance the gains take away.
 */
#include "module/og/color/CColorTemperature.h"

#include "module/og/color/CPreciseColorManagement.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace {

struct SGains {
    float r = 1.0F;
    float g = 1.0F;
    float b = 1.0F;
};

// Gains of the primaries whose mix has the white point (xn, yn), red fixed at 1
// before the largest is scaled to 1.
SGains gainsFor(float xn, float yn, const tagSLXY& red, const tagSLXY& green, const tagSLXY& blue)
{
    // l is X/Y of the wanted white and v is its Z/Y, since 1/yn - xn/yn - 1 equals (1 - xn -
    // yn)/yn. For (0.3127, 0.3290) they are about 0.9505 and 1.0891. yn must not be 0.
    const float l = xn / yn;
    const double v = double(l) / xn - l - 1.0;
    struct SXyz {
        double X, Y, Z;
    };
    const auto xyz = [](const tagSLXY& p) {
        return SXyz{double(p.x) * p.L / p.y, double(p.L), ((1.0 - p.x) - p.y) * p.L / p.y};
    };
    const SXyz r = xyz(red);
    const SXyz g = xyz(green);
    const SXyz b = xyz(blue);
    // Requiring X = l*Y and Z = v*Y of the mix red + kg*green + kb*blue gives two lines, kg = a +
    // bb*kb and kg = c + d*kb. Their crossing gives kb, and the second line then gives kg.
    const double a = (l * r.Y - r.X) / (g.X - l * g.Y);
    const double bb = (l * b.Y - b.X) / (g.X - l * g.Y);
    const double c = (v * r.Y - r.Z) / (g.Z - v * g.Y);
    const double d = (v * b.Y - b.Z) / (g.Z - v * g.Y);
    const double kb = (a - c) / (d - bb);
    const double kg = c + d * kb;
    // Dividing by the largest gain keeps the ratios and lets no gain exceed 1: kg = 0.5 and kb = 2
    // become red 0.5, green 0.25, blue 1.
    const double m = std::max({kg, 1.0, kb});
    return {float(1.0 / m), float(kg / m), float(kb / m)};
}

double roundTo6(double v)
{
    return std::round(v * 1e6) / 1e6;
}

}  // namespace

CColorTemperature::CColorTemperature(std::shared_ptr<COutputGroup> screen, tagSColorTempDeviceData device)
    : m_screen(std::move(screen)), m_device(device)
{
    InitColorTempInfo();
}

void CColorTemperature::InitColorTempInfo()
{
    // Members are in the order luminance, x, y.
    m_defaultRed = {1100.0F, 0.678F, 0.317F};
    m_defaultGreen = {2230.0F, 0.169F, 0.694F};
    m_defaultBlue = {300.0F, 0.138F, 0.066F};

    // The Planckian locus below 4000 K (cubic-spline approximation) and the
    // CIE daylight locus from 4000 K, with D65 itself at 6500 K.
    for (std::size_t i = 0; i < m_fine.size(); ++i) {
        const uint32_t kelvin = uint32_t(2000 + 100 * i);
        // A double, because the cube of 11000 is about 1.33e12 and would overflow 32-bit integer
        // arithmetic.
        const double t = kelvin;
        double x = 0;
        double y = 0;
        if (kelvin < 4000) {
            x = -0.2661239e9 / (t * t * t) - 0.2343589e6 / (t * t) + 0.8776956e3 / t + 0.179910;
            y = -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867;
        } else {
            x = kelvin <= 7000 ? -4.6070e9 / (t * t * t) + 2.9678e6 / (t * t) + 0.09911e3 / t + 0.244063
                               : -2.0064e9 / (t * t * t) + 1.9018e6 / (t * t) + 0.24748e3 / t + 0.237040;
            y = -3.000 * x * x + 2.870 * x - 0.275;
        }
        if (kelvin == 6500) {
            x = 0.3127;
            y = 0.3290;
        }
        // Row i stands for 2000 + 100*i kelvin, so the 91 rows end at 11000.
        // GetColorTempRGBPrecise relies on this spacing for its index.
        m_fine[i] = {kelvin, float(roundTo6(x)), float(roundTo6(y))};
    }
    // Rows must stay in ascending order, as GetColorTempRGB takes the first one that is not below
    // its input. The last temperature must not be lower than that method's upper clamp, or the
    // search would find nothing.
    m_coarse = {{{2000, 0.5172F, 0.4229F},
                 {2275, 0.4972F, 0.4182F},
                 {2500, 0.4771F, 0.4134F},
                 {2700, 0.46F, 0.4104F},
                 {3000, 0.437F, 0.4039F},
                 {3300, 0.4171F, 0.3961F},
                 {3700, 0.3947F, 0.3849F},
                 {4000, 0.3805F, 0.3776F},
                 {4500, 0.3609F, 0.3634F},
                 {5000, 0.3452F, 0.3515F},
                 {6000, 0.3222F, 0.3316F},
                 {6500, 0.3136F, 0.3235F},
                 {7500, 0.3004F, 0.3102F},
                 {9200, 0.2862F, 0.294F},
                 {10000, 0.2807F, 0.2882F}}};
}

void CColorTemperature::GetColorTempRGBPrecise(uint32_t kelvin, const tagSLXY& red, const tagSLXY& green,
                                               const tagSLXY& blue, float& r, float& g, float& b)
{
    // Tested before the clamp, which would otherwise turn 0 into 2000 K. Both values mean neutral
    // gains, whatever the primaries.
    if (kelvin == 0 || kelvin == 6500) {
        r = g = b = 1.0F;
        return;
    }
    kelvin = std::clamp<uint32_t>(kelvin, 2000, 11000);
    // Integer division picks the row at or below the input without interpolation: 6450 gives index
    // 44, the 6400 K row. The clamp keeps the index within 0..90.
    const SWhitePoint& row = m_fine[kelvin / 100 - 20];
    const SGains gains = gainsFor(row.x, row.y, red, green, blue);
    r = gains.r;
    g = gains.g;
    b = gains.b;
}

void CColorTemperature::GetColorTempRGB(uint32_t kelvin, const tagSLXY& red, const tagSLXY& green, const tagSLXY& blue,
                                        float& r, float& g, float& b)
{
    if (kelvin == 0 || kelvin == 6500) {
        r = g = b = 1.0F;
        return;
    }
    kelvin = std::clamp<uint32_t>(kelvin, 2000, 10000);
    const auto row =
        std::find_if(m_coarse.begin(), m_coarse.end(), [kelvin](const SWhitePoint& p) { return p.kelvin >= kelvin; });
    const SGains at = gainsFor(row->x, row->y, red, green, blue);
    // An exact hit needs no interpolation, and the first row has no predecessor to interpolate
    // from; 1500 K is clamped to 2000 and returns here.
    if (row->kelvin == kelvin || row == m_coarse.begin()) {
        r = at.r;
        g = at.g;
        b = at.b;
        return;
    }
    const auto before = row - 1;
    const SGains below = gainsFor(before->x, before->y, red, green, blue);
    const float span = float(row->kelvin - before->kelvin);
    const float offset = float(kelvin - before->kelvin);
    // Interpolates the gains, not the white points. At 4200 K the rows are 4000 and 4500, so span
    // is 500, offset 200, and the result lies 40 percent of the way up.
    r = (at.r - below.r) / span * offset + below.r;
    g = (at.g - below.g) / span * offset + below.g;
    b = (at.b - below.b) / span * offset + below.b;
}

bool CColorTemperature::CalTargetRGBLXY(tagSLXY& red, tagSLXY& green, tagSLXY& blue)
{
    if (!m_screen) {
        return false;
    }
    const std::array<float, 9>& coef = m_device.convertCoefficient;
    const tagSOGPreciseColorManagement record = m_screen->getColor()->GetOGpreciseColorManagement();
    tagSSenderColorCordinate primaries{};
    // The index is checked before the table is read. With mode 0, or mode 2 and an index out of
    // range, the primaries stay value-initialised.
    if (record.afterCaliMode == 2 && record.afterCaliColorSpace < kScreenColorSpaces.size()) {
        primaries = kScreenColorSpaces[record.afterCaliColorSpace];
    } else if (record.afterCaliMode == 1) {
        primaries = toColorCordinate(record.afterCaliScreen);
    }
    const tagSLXY* in[3] = {&primaries.red, &primaries.green, &primaries.blue};
    float xyz[3][3];
    for (int j = 0; j < 3; ++j) {
        const tagSLXY& p = *in[j];
        xyz[j][0] = (p.L * p.x) / p.y;
        xyz[j][1] = p.L;
        xyz[j][2] = (p.L * ((1.0F - p.x) - p.y)) / p.y;
    }
    double effective[3][3];
    // The matrix counts only when its three diagonal terms reach 0.01; otherwise the primaries are
    // used unconverted. Row i holds the shares of red, green and blue that make up effective
    // primary i.
    const bool throughConversion = coef[0] >= 0.01F && coef[4] >= 0.01F && coef[8] >= 0.01F;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            if (throughConversion) {
                effective[i][k] = 0.0;
                for (int j = 0; j < 3; ++j) {
                    effective[i][k] += double(coef[3 * i + j]) * xyz[j][k];
                }
            } else {
                effective[i][k] = xyz[i][k];
            }
        }
    }
    tagSLXY* out[3] = {&red, &green, &blue};
    tagSLXY result[3];
    for (int i = 0; i < 3; ++i) {
        // X + Y + Z, the divisor that leads back to x and y. For L 1100, x 0.678, y 0.317 the sum
        // is about 3470, and 1100 / 3470 gives 0.317 again. The test is negated because a
        // comparison with NaN is false.
        const double s = effective[i][0] + effective[i][1] + effective[i][2];
        // Also refuses primaries with a zero y, whose sums are not numbers.
        if (!(s >= 1e-5)) {
            return false;
        }
        result[i] = {float(effective[i][1]), float(effective[i][0] / s), float(effective[i][1] / s)};
    }
    // Copied after the three primaries have passed, so on false the caller's values are unchanged.
    for (int i = 0; i < 3; ++i) {
        *out[i] = result[i];
    }
    return true;
}

void CColorTemperature::GetColorTempPrecise(uint16_t kelvin, float levelR, float levelG, float levelB, float& r,
                                            float& g, float& b, float& factor)
{
    tagSOGPreciseColorManagement record;
    if (m_screen) {
        record = m_screen->getColor()->GetOGpreciseColorManagement();
        const auto& a = record.afterCaliScreen;
        // Mode 0 or a custom y near zero selects the built-in primaries and the coarse table.
        // `factor` is not written on this path, so the caller must initialise it.
        if (record.afterCaliMode == 0 || a.redY < 0.0001F || a.greenY < 0.0001F || a.blueY < 0.0001F) {
            GetColorTempRGB(kelvin, m_defaultRed, m_defaultGreen, m_defaultBlue, r, g, b);
            return;
        }
    }
    tagSLXY red;
    tagSLXY green;
    tagSLXY blue;
    if (!CalTargetRGBLXY(red, green, blue)) {
        r = g = b = 1.0F;
        return;
    }
    GetColorTempRGBPrecise(kelvin, red, green, blue, r, g, b);
    const auto& a = record.afterCaliScreen;
    // Recorded luminance over the luminance left after levels and gains, where level 10000 is
    // full. With 1100, 2230 and 300 on both sides, full levels and gains 1, 0.9 and 0.8, it is
    // 3630 / 3347, about 1.085. Levels of 0 on all three channels make the divisor 0 and the value
    // non-finite.
    const float value =
        (a.redL + a.greenL + a.blueL) /
        ((levelR / 10000.0F) * (red.L * r) + (levelG / 10000.0F) * (green.L * g) + (levelB / 10000.0F) * (blue.L * b));
    if ((m_device.vpMiscellaneous & (1U << 4)) == 0) {
        factor = 1.0F;
    } else if (std::isfinite(value)) {
        factor = value;
    } else {
        spdlog::error("GetColorTempPrecise: non-finite brightness factor at {} K, factor {} kept", kelvin, factor);
    }
}
