#pragma once

#include "core/color/ColorCordinate.h"
#include "module/og/color/COutputGroupColor.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class COutputGroup;

// The conversion coefficients as the FPGA frame carries them (20 bytes, 16-bit
// values big-endian): the diagonal, then [0][1], [0][2], [1][0], [1][2],
// [2][0], [2][1] in unsigned Q2.14, the sign flags of those six in byte 18;
// byte 19 is the brightness-step index, written by the frame builder.
struct tagSRGBComplement {
    std::array<uint8_t, 20> bytes{};
};

// Turns a screen's precise colour settings, its HDR setting and the HDR
// information of the signal it shows into the target colour space, the
// screen's primaries, the EOTF code and the brightness step of the gamut frame.
class CPreciseColorManagement {
public:
    // HDR information of the input source a screen's first layer shows: its
    // EOTF code and colour-space code. False when the source is not found.
    using SourceHdrLookup =
        std::function<bool(uint16_t slot, uint8_t boardType, uint8_t port, uint8_t& eotf, uint8_t& colorSpace)>;

    static constexpr std::array<uint16_t, 32> kBrightnessSteps{
        300,  400,  500,  600,  700,  800,  900,  1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800,
        1900, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5500, 6000, 6500, 7000, 7500, 8000, 9000, 10000};

    // The HDR lookup stands in for the input cards' video sources until
    // those land; without it a screen that follows its input's HDR has no target.
    explicit CPreciseColorManagement(std::shared_ptr<COutputGroup> screen, SourceHdrLookup sourceHdr = {});

    bool confirmTargetCordinateAndGamma(uint8_t bHDREnable, tagSSenderTargetCordinate* target, uint8_t* EOTFRange,
                                        uint8_t* HDRColorSpace);
    bool confirmScreenColorCordinate(uint8_t bHDREnable, tagSSenderColorCordinate* screen, uint8_t HDRColorSpace);
    bool getScreenColorCordinateBeforeCali(tagSSenderColorCordinate* screen);
    void confirmScreenBriListIndex(uint8_t EOTFRange, uint8_t* index, const float* coefficients);
    // A coefficient set that is not finite is never encoded: the identity is
    // sent instead and the case logged.
    void TransFormRGBCoefComplementForFpga(tagSRGBComplement* out, const float* coefficients);

private:
    std::shared_ptr<COutputGroup> m_screen;
    SourceHdrLookup m_sourceHdr;
};

void printfOGPreciseColorManagement(tagSOGPreciseColorManagement record);

// The record's L, x, y points as a screen colour coordinate.
tagSSenderColorCordinate toColorCordinate(const tagSOGScreenCustomLxy& lxy);
