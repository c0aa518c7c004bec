// Si5345 N-divider fractions per product and the fraction helpers.
#include "core/clockChip/Si5345RegistersCal.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace {

// Checks that output frequencies become the right divider fractions and that each product spreads
// its outputs over the synths as expected. The tests fill the outputs of an SChip, call
// GetSi5338Register_5345_vora_temp or calOutputClksAndMultiSynths_Temp, and read the results back
// from the same struct. The expected fraction is 13500000000 over twice the output frequency,
// which goes with an rDivider of 2. The last test covers the reducing and shifting helpers on
// their own.
struct SChip {
    tagSSOutputClk5345 outputs[kSi5345Outputs];
    tagSSOutputClkMultiSynth synths[kSi5345Synths];
};

TEST(Si5345, DividerFractions)
{
    const struct {
        double freq;
        uint64_t numerator;
        uint32_t denominator;
    } cases[] = {
        {148500000.0, 13500000000ULL, 297000000U},
        {148351648.35, 135000000000ULL, 2967032967U},
        {74175824.175, 337500000000ULL, 3708791209U},
        {25000000.5, 13500000000ULL, 50000001U},  // whole multiples of 0.5 Hz need no scaling
    };
    // 148351648.35 Hz doubles to 296703296.7, so both terms are multiplied by 10 to keep the
    // fraction digit, and 2967032967 still fits in 32 bits. 74175824.175 Hz is scaled by 25:
    // 3708791208.75 rounds to 3708791209.
    for (const auto& c : cases) {
        SChip chip;
        chip.outputs[0].enable = 1;
        chip.outputs[0].freq = c.freq;
        GetSi5338Register_5345_vora_temp(chip.synths, chip.outputs, tagSSInputClkInfo{0, 33750}, EDeviceID::Quillon);
        EXPECT_EQ(chip.synths[0].numerator, c.numerator) << c.freq;
        EXPECT_EQ(chip.synths[0].denominator, c.denominator) << c.freq;
        EXPECT_EQ(chip.synths[0].denominator32, c.denominator) << c.freq;
        EXPECT_EQ(chip.synths[0].enable, 1U);
    }
}

TEST(Si5345, OutputsAreAssignedToMultiSynthsByProduct)
{
    const struct {
        EDeviceID device;
        std::array<int, kSi5345Outputs> synthOf;  // -1: output untouched
        std::array<int, kSi5345Synths> representative;
    } cases[] = {
        {EDeviceID::Quillon, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, {0, 2, 4, 6, 8}},
        {EDeviceID::Moraine, {0, 0, 1, 2, 1, 3, 4, 2, 3, 4}, {0, 2, 3, 5, 6}},
        {EDeviceID::Tessel, {0, 0, 1, 2, 1, 3, 4, 2, 3, 4}, {0, 2, 3, 5, 6}},
        {EDeviceID::Larkin, {0, 1, -1, -1, -1, -1, -1, -1, -1, -1}, {0, 1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        SChip chip;
        for (int i = 0; i < kSi5345Outputs; ++i) {
            chip.outputs[i].freq = (i + 1) * 1000000.0;
            chip.outputs[i].enable = uint32_t(i % 2);
            // 9 and 7 are values the assignment does not produce here, so an output that was
            // skipped keeps them and can be told apart.
            chip.outputs[i].multiSynth = 9;
            chip.outputs[i].rDivider = 7;
        }
        chip.synths[4].numerator = 42;
        calOutputClksAndMultiSynths_Temp(chip.outputs, chip.synths, c.device);
        for (int i = 0; i < kSi5345Outputs; ++i) {
            const bool touched = c.synthOf[i] >= 0;
            EXPECT_EQ(chip.outputs[i].multiSynth, touched ? c.synthOf[i] : 9) << i;
            EXPECT_EQ(chip.outputs[i].rDivider, touched ? 2U : 7U) << i;
        }
        for (int s = 0; s < kSi5345Synths; ++s) {
            const int r = c.representative[s];
            if (r < 0) {
                EXPECT_EQ(chip.synths[s].numerator, s == 4 ? 42U : 0U);
                continue;
            }
            // The first output in each group sets the synth. Output 3 runs at 4 MHz, so on Moraine
            // synth 2 gets the denominator 8000000 and takes its enable flag from output 3 as
            // well.
            EXPECT_EQ(chip.synths[s].denominator, uint64_t(2 * (r + 1)) * 1000000U) << s;
            EXPECT_EQ(chip.synths[s].enable, uint32_t(r % 2)) << s;
        }
    }
}

TEST(Si5345, OnlyInputKindsZeroAndOneAreComputed)
{
    SChip chip;
    chip.outputs[0].freq = 148500000.0;
    chip.synths[0].numerator = 5;
    GetSi5338Register_5345_vora_temp(chip.synths, chip.outputs, tagSSInputClkInfo{2, 33750}, EDeviceID::Quillon);
    EXPECT_EQ(chip.synths[0].numerator, 5U);
    // A null synth array must simply return.
    GetSi5338Register_5345_vora_temp(nullptr, chip.outputs, tagSSInputClkInfo{0, 33750}, EDeviceID::Quillon);
    GetSi5338Register_5345_vora_temp(chip.synths, chip.outputs, tagSSInputClkInfo{1, 33750}, EDeviceID::Quillon);
    EXPECT_EQ(chip.synths[0].numerator, 13500000000ULL);
}

TEST(Si5345, NonFiniteFrequencyGivesAZeroDenominator)
{
    // A frequency that is negative or zero is treated like NaN: the denominator is 0, so users of
    // the fraction must check for that before dividing.
    for (double freq : {std::numeric_limits<double>::quiet_NaN(), -5.0, 0.0}) {
        SChip chip;
        chip.outputs[0].freq = freq;
        calOutputClksAndMultiSynths_Temp(chip.outputs, chip.synths, EDeviceID::Quillon);
        EXPECT_EQ(chip.synths[0].denominator, 0U) << freq;
    }
}

TEST(Si5345, FractionHelpers)
{
    uint64_t numerator = 13500000000ULL;
    uint32_t denominator = 297000000U;
    // Reduces in place by the greatest common divisor, here 27000000.
    getFraction(0.0, numerator, denominator);
    EXPECT_EQ(numerator, 500U);
    EXPECT_EQ(denominator, 11U);

    // Both terms are shifted left until bit 31 of the denominator is set. 11 needs four bits, so
    // the shift is 28 and the ratio stays the same.
    normalizeFraction(numerator, denominator);
    EXPECT_EQ(denominator, 11U << 28);
    EXPECT_EQ(numerator, 500ULL << 28);

    // Zero has no bit to move up, and the other two already have bit 31 set.
    for (uint32_t unchanged : {0U, 0x80000000U, 0xFFFFFFFFU}) {
        uint64_t n = 3;
        uint32_t d = unchanged;
        normalizeFraction(n, d);
        EXPECT_EQ(d, unchanged);
        EXPECT_EQ(n, 3U);
    }
}

}  // namespace
