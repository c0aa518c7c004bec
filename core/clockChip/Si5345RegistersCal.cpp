/*
 * Works out which MultiSynth feeds which output and the fraction of the fixed VCO each synth
 * divides by. A table per device groups the outputs, and the first output of a group sets the
 * fraction for its synth. GetSi5338Register_5345_vora_temp only checks its arguments before that
 * calculation. getFraction and normalizeFraction are separate steps that rework a numerator and
 * denominator in place.
 */
#include "core/clockChip/Si5345RegistersCal.h"

#include "core/edid/SafeNumeric.h"
#include "core/edid/videoTimingMatcher.h"

#include <spdlog/spdlog.h>

#include <array>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Decimal scaling stops before the numerator (13.5e9 x 10^n) leaves 64 bits.
constexpr int kMaxScalingSteps = 9;

struct SAssignment {
    std::vector<std::vector<int>> synthOutputs;  // outputs of MultiSynth 0, 1, ...
};

// The default table needs room for ten outputs and five synths in the caller's arrays, Larkin for
// only two of each.
SAssignment assignmentOf(EDeviceID device)
{
    switch (device) {
        case EDeviceID::Quillon: return {{{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}}};
        case EDeviceID::Larkin: return {{{0}, {1}}};
        default: return {{{0, 1}, {2, 4}, {3, 7}, {5, 8}, {6, 9}}};
    }
}

}  // namespace

void calOutputClksAndMultiSynths_Temp(tagSSOutputClk5345* outputs, tagSSOutputClkMultiSynth* synths, EDeviceID device)
{
    if (outputs == nullptr || synths == nullptr) {
        return;
    }
    const SAssignment assignment = assignmentOf(device);
    for (std::size_t synth = 0; synth < assignment.synthOutputs.size(); ++synth) {
        for (int output : assignment.synthOutputs[synth]) {
            outputs[output].multiSynth = static_cast<uint8_t>(synth);
            outputs[output].rDivider = 2;
        }
    }
    // Frequency and enable come from the first output listed; those of the others in the group are
    // not read.
    for (std::size_t i = 0; i < assignment.synthOutputs.size(); ++i) {
        const tagSSOutputClk5345& representative = outputs[assignment.synthOutputs[i].front()];
        tagSSOutputClkMultiSynth& result = synths[i];
        uint64_t numerator = kSi5345Vco;
        double d = 2.0 * representative.freq;
        result.enable = representative.enable;
        if (hasValidDecimal(d)) {
            spdlog::debug("qmd_lcd outputClk is {}", d);
            // Multiplying both sides by ten keeps the ratio while moving decimals out of the
            // divisor: 296703296.7 becomes 2967032967 in one step.
            for (int step = 0; step < kMaxScalingSteps && hasValidDecimal(d); ++step) {
                numerator *= 10;
                d *= 10.0;
            }
            spdlog::debug("qmd_lcd outputClk after is {}", d);
        }
        uint64_t g = safeNumeric::truncTo<uint64_t>(d);
        // Halves both sides until the denominator fits 32 bits. An odd one is rounded up first, so
        // 5000000001 becomes 2500000001 and the ratio shifts slightly.
        while (g > UINT32_MAX) {
            g = (g + (g & 1)) / 2;
            numerator /= 2;
        }
        result.numerator = numerator;
        result.denominator = g;
        result.denominator32 = static_cast<uint32_t>(g);
    }
}

void GetSi5338Register_5345_vora_temp(tagSSOutputClkMultiSynth* synths, tagSSOutputClk5345* outputs,
                                      tagSSInputClkInfo input, EDeviceID device)
{
    if (synths == nullptr || (input.kind != 0 && input.kind != 1)) {
        return;
    }
    calOutputClksAndMultiSynths_Temp(outputs, synths, device);
}

// Reduces the fraction by its gcd, so 13500000000 / 297000000 becomes 500 / 11. The gcd is 0 only
// when both are 0, and the return then avoids a division by zero.
void getFraction(double, uint64_t& numerator, uint32_t& denominator)
{
    const uint64_t g = std::gcd(numerator, uint64_t(denominator));
    if (g == 0) {
        return;
    }
    numerator /= g;
    denominator = static_cast<uint32_t>(denominator / g);
}

void normalizeFraction(uint64_t& numerator, uint32_t& denominator)
{
    // Zero would never gain a top bit and would loop forever; a denominator with bit 31 set is
    // already normalized.
    if (static_cast<int32_t>(denominator) < 1) {
        return;
    }
    // Shifts both sides alike until bit 31 of the denominator is set: 500 / 11 takes 28 shifts and
    // ends with the denominator 2952790016. The numerator needs that many free upper bits.
    while ((denominator & 0x80000000U) == 0) {
        numerator <<= 1;
        denominator <<= 1;
    }
}
