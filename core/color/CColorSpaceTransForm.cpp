/*
 * Builds the nine coefficients that turn target colour values into screen drive.
 * calcColorTransformCoef runs the steps: calcCoefSAToTarget finds the luminances of the target
 * primaries and hands them to calcCoef, which multiplies their XYZ matrix by the inverse of the
 * screen's, and adjustEachColorComponent then scales, rounds and clips. Where the identity is
 * chosen only its diagonal is written, so the matrix passed in must already be zeroed. Non-finite
 * values are allowed to travel through the maths and are caught once, at the end.
 */
#include "core/color/CColorSpaceTransForm.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Row i is primary i in XYZ with Y = L, so a row vector (R, G, B) times p gives the XYZ of the
// mixed colour. A y of zero gives non-finite entries.
void primariesMatrix(const tagSSenderColorCordinate& c, float p[3][3])
{
    const tagSLXY* rows[3] = {&c.red, &c.green, &c.blue};
    for (int i = 0; i < 3; ++i) {
        const tagSLXY& v = *rows[i];
        p[i][0] = (v.L * v.x) / v.y;
        p[i][1] = v.L;
        p[i][2] = (v.L * ((1.0F - v.x) - v.y)) / v.y;
    }
}

void writeIdentityDiagonal(float out[3][3])
{
    out[0][0] = 1.0F;
    out[1][1] = 1.0F;
    out[2][2] = 1.0F;
}

bool allFinite(const float* values, int count)
{
    return std::all_of(values, values + count, [](float v) { return std::isfinite(v); });
}

}  // namespace

bool CColorSpaceTransForm::judgeColorGamutSame(const tagSSenderColorCordinate& a, const tagSSenderColorCordinate& b)
{
    const tagSLXY* pa[4] = {&a.red, &a.green, &a.blue, &a.white};
    const tagSLXY* pb[4] = {&b.red, &b.green, &b.blue, &b.white};
    for (int i = 0; i < 4; ++i) {
        // The test is negated so that a NaN, which fails every comparison, counts as different.
        if (!(std::fabs(pa[i]->L - pb[i]->L) < 1e-6F && std::fabs(pa[i]->x - pb[i]->x) < 1e-6F &&
              std::fabs(pa[i]->y - pb[i]->y) < 1e-6F)) {
            return false;
        }
    }
    return true;
}

void CColorSpaceTransForm::calcCoef(const tagSSenderColorCordinate& src, const tagSSenderColorCordinate& dst,
                                    float out[3][3])
{
    if (judgeColorGamutSame(src, dst)) {
        writeIdentityDiagonal(out);
        return;
    }
    float ps[3][3];
    float pd[3][3];
    float pdInverse[3][3];
    primariesMatrix(src, ps);
    primariesMatrix(dst, pd);
    PseudoInv(pd, pdInverse);
    matrixMul(ps, pdInverse, out);
}

void CColorSpaceTransForm::calcCoefSAToTarget(const tagSSenderTargetCordinate& target,
                                              const tagSSenderColorCordinate& screen, float out[3][3], uint8_t flag)
{
    if (flag == 0) {
        writeIdentityDiagonal(out);
        return;
    }
    const float xs[3] = {target.redX, target.greenX, target.blueX};
    const float ys[3] = {target.redY, target.greenY, target.blueY};
    // Column j is the XYZ of primary j at luminance 1. Solving m x s = white gives the luminances
    // at which the three primaries add up to the target white with Y = 1.
    float m[3][3];
    for (int j = 0; j < 3; ++j) {
        m[0][j] = xs[j] / ys[j];
        m[1][j] = 1.0F;
        m[2][j] = ((1.0F - xs[j]) - ys[j]) / ys[j];
    }
    const float white[3] = {target.whiteX / target.whiteY, 1.0F,
                            ((1.0F - target.whiteX) - target.whiteY) / target.whiteY};
    float s[3];
    SolveEqu(m, white, s);
    tagSSenderColorCordinate source;
    source.red = {s[0], target.redX, target.redY};
    source.green = {s[1], target.greenX, target.greenY};
    source.blue = {s[2], target.blueX, target.blueY};
    source.white = {1.0F, target.whiteX, target.whiteY};
    calcCoef(source, screen, out);
}

void CColorSpaceTransForm::adjustEachColorComponent(float coef[9], const float ref[9], uint8_t flag)
{
    if (flag == 0) {
        return;
    }
    // A column sum is the drive of one screen channel for target white (1, 1, 1). Dividing by the
    // largest puts that channel at 1 and cancels the unit of luminance. All sums are taken before
    // coef changes, which is why both arguments may be one array. If no sum is above 0, d stays 0
    // and the quotients become non-finite.
    float d = 0.0F;
    for (int j = 0; j < 3; ++j) {
        d = std::max(d, ref[j] + ref[3 + j] + ref[6 + j]);
    }
    for (int i = 0; i < 9; ++i) {
        // Rounds to the nearest step: 0.62746 becomes floor(6274.6 + 0.5) / 10000 = 0.6275.
        coef[i] = std::floor((coef[i] / d) * 10000.0F + 0.5F) / 10000.0F;
    }
    // Rounding can lift a column above 1: 0.33336, 0.33336 and 0.33328 become 0.3334 + 0.3334 +
    // 0.3333 = 1.0001, and the diagonal entry is then cut to 0.3333. The small margin keeps float
    // noise from triggering this.
    constexpr float kLimit = 1.000001F;
    if (coef[0] + coef[3] + coef[6] > kLimit) {
        coef[0] = 1.0F - (coef[3] + coef[6]);
    }
    if (coef[1] + coef[4] + coef[7] > kLimit) {
        coef[4] = 1.0F - (coef[1] + coef[7]);
    }
    if (coef[2] + coef[5] + coef[8] > kLimit) {
        coef[8] = 1.0F - (coef[2] + coef[5]);
    }
}

void CColorSpaceTransForm::calcColorTransformCoef(const tagSSenderTargetCordinate& target,
                                                  const tagSSenderColorCordinate& screen,
                                                  const tagSSenderColorCordinate& screenBeforeCali,
                                                  uint8_t bHDRAndAutoCali, uint8_t bNeedConvertSAToTarget,
                                                  uint8_t bBeforeCaliValid, float out[9])
{
    if (bHDRAndAutoCali != 0) {
        spdlog::info("CColorSpaceTransForm::calcColorTransformCoef bHDRAndAutoCali = {}", bHDRAndAutoCali);
    } else {
        spdlog::info("CColorSpaceTransForm::calcColorTransformCoef bHDRAndAutoCali = {},bNeedConvertSAToTarget = {}",
                     bHDRAndAutoCali, bNeedConvertSAToTarget);
    }
    float p[3][3] = {};
    calcCoefSAToTarget(target, screen, p, bNeedConvertSAToTarget);
    if (bHDRAndAutoCali == 0) {
        std::memcpy(out, p, sizeof p);
        adjustEachColorComponent(out, out, bNeedConvertSAToTarget);
    } else {
        // Only the scale comes from the longer chain target to screen to screen before
        // calibration; the coefficients themselves stay those of p.
        float t[3][3] = {};
        if (bBeforeCaliValid != 0) {
            calcCoef(screen, screenBeforeCali, t);
        } else {
            writeIdentityDiagonal(t);
        }
        float q[3][3] = {};
        matrixMul(p, t, q);
        float reference[9];
        std::memcpy(reference, q, sizeof q);
        std::memcpy(out, p, sizeof p);
        adjustEachColorComponent(out, reference, 1);
    }
    // The values are logged before the identity overwrites them.
    if (!allFinite(out, 9)) {
        spdlog::error(
            "CColorSpaceTransForm::calcColorTransformCoef non-finite coefficients {} {} {} / {} {} {} / {} {} {}, "
            "identity sent instead",
            out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8]);
        static constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(out, kIdentity, sizeof kIdentity);
    }
}
