#pragma once

#include "core/color/CMatrix.h"
#include "core/color/ColorCordinate.h"

#include <cstdint>

// The 3x3 conversion that makes a screen show a target colour space: row i is
// a target channel, column j a screen channel, so a target colour taken as the
// row vector (R, G, B) gives the screen drive (R, G, B) x M.
class CColorSpaceTransForm : public CMatrix {
public:
    bool judgeColorGamutSame(const tagSSenderColorCordinate& a, const tagSSenderColorCordinate& b);
    // out = Psrc x inverse(Pdst); the identity (diagonal written only) when the two are the same.
    void calcCoef(const tagSSenderColorCordinate& src, const tagSSenderColorCordinate& dst, float out[3][3]);
    // flag 0: the identity (diagonal written only); otherwise target to screen.
    void calcCoefSAToTarget(const tagSSenderTargetCordinate& target, const tagSSenderColorCordinate& screen,
                            float out[3][3], uint8_t flag);
    // The coefficients sent to an output card. A result that is not finite
    // (a zero chromaticity y, a singular matrix) is never sent: the identity
    // takes its place and the case is logged.
    void calcColorTransformCoef(const tagSSenderTargetCordinate& target, const tagSSenderColorCordinate& screen,
                                const tagSSenderColorCordinate& screenBeforeCali, uint8_t bHDRAndAutoCali,
                                uint8_t bNeedConvertSAToTarget, uint8_t bBeforeCaliValid, float out[9]);
    // Scales coef so that the largest column sum of ref is 1, rounds to four
    // decimals and clips each column sum to 1. `coef` and `ref` may be one array.
    void adjustEachColorComponent(float coef[9], const float ref[9], uint8_t flag);
};
