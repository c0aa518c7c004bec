/*
 * Turns an input frequency and up to four output frequencies into the register bytes of the clock
 * chip. GetSi5338Register_vora fills in fixed input and driver settings, and
 * CalOutputDividerAndSave copies the template, calculates the dividers and packs them over it. An
 * output above 366.667 MHz fixes the VCO at 4 or 6 times its own frequency; otherwise
 * CalAllClkDivider looks for a VCO that is a whole multiple of as many outputs as it can chain
 * together. The packing steps merge into bits already in the image, so the template has to be
 * there first and their order matters. The caller's buffer must hold kSi5338RegisterCount bytes.
 */
#include "core/clockChip/Si5338DividerCalculate.h"

#include "core/edid/SafeNumeric.h"

#include <spdlog/spdlog.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

namespace {

// Serves twice: as the highest output frequency accepted, and as the limit above which the first
// link of a chain may swap its common multiple for one near the VCO range.
constexpr uint32_t kMaxOutput = 710000000U;
constexpr uint32_t kHighSpeedOutput = 366667000U;
constexpr uint64_t kVcoLow = 2200000000ULL;
constexpr uint64_t kVcoHigh = 2840000000ULL;
constexpr uint64_t kVcoPreferred = 2500000000ULL;
constexpr uint32_t kMaxDirectInput = 40000000U;
// The feedback divider is packed like a fifth output, right behind outputs 0 to 3, at registers 97
// and up.
constexpr std::size_t kFeedbackSynth = 4;

// The lower edge is excluded and the upper one included; the searches in CalTwoClkMult compare the
// same way.
bool inWindow(uint64_t vco)
{
    return vco > kVcoLow && vco <= kVcoHigh;
}

// x / y as a + b/c with b/c reduced.
tagSSOutputDivider reducedFraction(uint64_t x, uint64_t y)
{
    tagSSOutputDivider d;
    if (y == 0) {
        return d;
    }
    d.a = static_cast<uint32_t>(x / y);
    const uint64_t r = x % y;
    // For 2500 MHz / 148.5 MHz, a is 16 and the remainder 124 MHz; dividing by the gcd of 500 kHz
    // gives 248/297. Without a remainder b and c keep their defaults 0 and 1.
    if (r != 0) {
        const uint64_t g = std::gcd(r, y);
        d.b = static_cast<uint32_t>(r / g);
        d.c = static_cast<uint32_t>(y / g);
    }
    return d;
}

tagSSOutputDivider whole(uint64_t a)
{
    tagSSOutputDivider d;
    d.a = static_cast<uint32_t>(a);
    return d;
}

// Keeping a as the common frequency lets the next link carry on as if this output were not in the
// chain.
void markInvalid(uint32_t a, tagSSCommomMult* link)
{
    link->valid = 0;
    link->common = a;
    link->vco = 0;
    link->multA = 1;
    link->multB = 0;
    link->count = 1;
}

// An output outside the chain takes whatever fraction of the VCO it needs, while a disabled one
// gets 0 + 0/1.
tagSSOutputDivider unchainedDivider(const tagSSOutputClk& out, uint32_t vco)
{
    if (out.enable == 0) {
        return tagSSOutputDivider{0, 0, 1};
    }
    return reducedFraction(vco, out.freq);
}

int validCount(const tagSSCommomMult (&links)[4])
{
    int n = 0;
    for (const tagSSCommomMult& link : links) {
        n += link.valid != 0 ? 1 : 0;
    }
    return n;
}

// The start of a chain: the link from the phase-detector frequency to the
// first output decides the feedback divider.
void chainStart(const tagSSCommomMult& link, bool adjusted, uint32_t freq, uint64_t g, uint64_t vco, uint32_t fpfd,
                tagSSOutputDivider* output, tagSSOutputDivider* feedback)
{
    // An adjusted common frequency is a multiple of the output but no longer of the phase-detector
    // frequency, so multA and multB do not describe it. The output divider is then derived from
    // common itself and the feedback becomes a fraction. In the other case both dividers are whole
    // numbers.
    if (adjusted) {
        *output = whole(freq != 0 ? uint64_t(link.common) / freq * g : 0);
        *feedback = reducedFraction(vco, fpfd);
    } else {
        *output = whole(uint64_t(link.multA) * g);
        *feedback = whole(uint64_t(link.multB) * g);
    }
}

// Each synth owns eleven registers from 53 on, of which ten are written: p1 takes 18 bits, p2 and
// p3 30 bits each. The third byte holds the low six bits of p2 above the top two of p1.
void writeSynth(uint8_t* image, std::size_t index, uint32_t p1, uint32_t p2, uint32_t p3)
{
    uint8_t* r = image + 53 + 11 * index;
    r[0] = static_cast<uint8_t>(p1 & 0xFF);
    r[1] = static_cast<uint8_t>((p1 >> 8) & 0xFF);
    r[2] = static_cast<uint8_t>(((p2 & 0x3F) << 2) | ((p1 >> 16) & 0x3));
    r[3] = static_cast<uint8_t>((p2 >> 6) & 0xFF);
    r[4] = static_cast<uint8_t>((p2 >> 14) & 0xFF);
    r[5] = static_cast<uint8_t>((p2 >> 22) & 0xFF);
    r[6] = static_cast<uint8_t>(p3 & 0xFF);
    r[7] = static_cast<uint8_t>((p3 >> 8) & 0xFF);
    r[8] = static_cast<uint8_t>((p3 >> 16) & 0xFF);
    // The top two bits belong to another setting and are kept. The low six are only ORed in, so
    // they must be zero beforehand, as they are in the template.
    r[9] = static_cast<uint8_t>(r[9] | ((p3 >> 24) & 0x3F));
}

}  // namespace

// Registers as the chip's power-on defaults and this board's fixed choices
// leave them; the calculator overwrites the input, PLL and divider fields.
const std::array<uint8_t, kSi5338RegisterCount> Reg_Store = [] {
    // Every address without a row below stays 0.
    std::array<uint8_t, kSi5338RegisterCount> v{};
    const std::pair<std::size_t, uint8_t> rows[] = {
        {6, 0x08},  {8, 0x70},  {9, 0x0F},  {27, 0x70}, {28, 0x16}, {29, 0x90},  {30, 0xB0},
        {31, 0xC0}, {32, 0xC0}, {33, 0xC0}, {34, 0xC0}, {35, 0xAA}, {36, 0x01},  {37, 0x06},
        {38, 0x06}, {39, 0x06}, {40, 0x95}, {41, 0x10}, {42, 0x24}, {47, 0x14},  {48, 0x3A},
        {50, 0xC4}, {51, 0x07}, {52, 0x10}, {53, 0x80}, {54, 0x0A}, {146, 0xFF}, {242, 0x02},
    };
    for (const auto& [address, value] : rows) {
        v[address] = value;
    }
    return v;
}();

// Links a running frequency a with an output b through their least common multiple, then looks for
// a count that puts count * common inside the VCO window. For 25 MHz and 100 MHz, common is 100
// MHz, multA 1, multB 4, count 26 and the VCO 2600 MHz. The callers here ignore the result and
// read link->valid.
bool CalTwoClkMult(uint32_t a, uint8_t enable, uint32_t b, uint8_t allowAdjust, tagSSCommomMult* link,
                   uint8_t* adjusted)
{
    if (link == nullptr || adjusted == nullptr) {
        return false;
    }
    // The link is left as it was passed in; a default link therefore stays invalid with a common
    // frequency of 0, and later links of the chain end here too.
    if (a == 0) {
        return true;
    }
    // An enabled output of 0 Hz has no multiple: treat it like a disabled one.
    if (enable == 0 || b == 0) {
        markInvalid(a, link);
        return false;
    }
    // Done in 64 bits because the common multiple of two 32-bit frequencies can exceed 32 bits.
    const uint64_t g = std::gcd(uint64_t(a), uint64_t(b));
    uint64_t common = uint64_t(a) * b / g;
    const uint32_t multA = static_cast<uint32_t>(a / g);
    const uint32_t multB = static_cast<uint32_t>(b / g);
    bool linkAdjusted = false;
    // Gives up the whole relation to a and picks a multiple of b alone. For 25 and 148.5 MHz the
    // common multiple is 7425 MHz, so 16 * 148.5 = 2376 MHz replaces it; the output divider
    // becomes 16 and the feedback 95 + 1/25.
    if (allowAdjust != 0 && common > kMaxOutput) {
        linkAdjusted = true;
        const uint64_t highest = kVcoHigh / b * b;
        const uint64_t preferred = kVcoPreferred / b * b;
        if (preferred > kVcoLow) {
            // Needed where rounding down from 2500 MHz leaves the window: for 360 MHz, 6 * 360 =
            // 2160 is too low, but 7 * 360 = 2520 fits.
            common = preferred;
        } else if (highest > kVcoLow) {
            common = highest;
        }
    }
    if (common > kVcoHigh) {
        markInvalid(a, link);
        return false;
    }
    // The count starts from the largest that stays at or below 2500 MHz. An odd one is raised to
    // the next even one if the VCO still fits, so 100 MHz goes from 25 to 26. For a common
    // frequency above 2500 MHz n is 0, and the last branch finds the count 1.
    const uint64_t n = kVcoPreferred / common;
    uint64_t count = 0;
    if (n % 2 == 1 && inWindow((n + 1) * common)) {
        count = n + 1;
    } else if (inWindow(n * common)) {
        count = n;
    } else if (const uint64_t o = kVcoHigh / common; o * common > kVcoLow) {
        count = o;
    } else {
        markInvalid(a, link);
        return false;
    }
    link->valid = 1;
    // Both casts are lossless, since common and count * common are at most 2840 MHz here, which
    // fits in 32 bits.
    link->common = static_cast<uint32_t>(common);
    link->vco = static_cast<uint32_t>(count * common);
    link->multA = multA;
    link->multB = multB;
    link->count = static_cast<uint32_t>(count);
    // The flag is only ever set, never cleared, so one variable can serve a whole chain; the
    // caller has to start it at 0.
    if (linkAdjusted) {
        *adjusted = 1;
    }
    return true;
}

// Chains the outputs so that each link's common frequency is a multiple of all valid ones before
// it; the last valid link then fixes the VCO. Walking back, g is always the VCO divided by the
// current common frequency. With 25 MHz in and outputs of 100 and 150 MHz the last link has common
// 300 MHz, count 8 and VCO 2400 MHz. The 150 MHz output gets 2 * 8 = 16, g becomes 8 * 3 = 24, the
// 100 MHz output gets 24 and the feedback 4 * 24 = 96.
bool CalAllClkDivider(uint32_t fpfd, const tagSSOutputClk outputs[4], uint32_t* vco, tagSSOutputDivider* feedback,
                      tagSSOutputDivider dividers[4])
{
    if (outputs == nullptr || vco == nullptr || feedback == nullptr || dividers == nullptr) {
        return false;
    }
    int first = 0;
    int enabled = 0;
    bool firstFound = false;
    for (int i = 0; i < 4; ++i) {
        if (outputs[i].enable != 0) {
            ++enabled;
            if (!firstFound) {
                first = i;
                firstFound = true;
            }
        }
    }
    uint8_t adjusted = 0;
    tagSSCommomMult forward[4];
    // Only this first link may be adjusted. Later links pass 0, because leaving the running common
    // frequency would break the whole dividers of the outputs already chained.
    CalTwoClkMult(fpfd, outputs[first].enable, outputs[first].freq, enabled > 0 ? 1 : 0, &forward[first], &adjusted);
    tagSSCommomMult backward[4];
    backward[first] = forward[first];
    for (int j = first + 1; j < 4; ++j) {
        CalTwoClkMult(forward[j - 1].common, outputs[j].enable, outputs[j].freq, 0, &forward[j], &adjusted);
    }
    // A second order, first output and then 3 down to first + 1, is tried only when the forward
    // chain lost at least two enabled outputs. Which outputs fit depends on the order, since each
    // link raises the common frequency for the next.
    if (first < 3 && validCount(forward) < enabled - 1) {
        CalTwoClkMult(backward[first].common, outputs[3].enable, outputs[3].freq, 0, &backward[3], &adjusted);
        for (int j = 2; j > first; --j) {
            CalTwoClkMult(backward[j + 1].common, outputs[j].enable, outputs[j].freq, 0, &backward[j], &adjusted);
        }
    }
    // On a tie the forward chain stays.
    const bool useBackward = validCount(backward) > validCount(forward);
    const tagSSCommomMult(&links)[4] = useBackward ? backward : forward;

    uint64_t g = 1;
    uint64_t highest = 0;
    if (!useBackward) {
        // top is the last valid link and holds the final VCO; bottom is the first valid one.
        // Invalid links pass their input on unchanged, so the A side of bottom is still the
        // phase-detector frequency and its multB gives the feedback.
        int top = -1;
        int bottom = -1;
        for (int j = 3; j >= 0; --j) {
            if (links[j].valid != 0) {
                top = top < 0 ? j : top;
                bottom = j;
            }
        }
        if (top >= 0) {
            g = links[top].count;
            highest = links[top].vco;
        }
        for (int j = 3; j >= 0; --j) {
            if (links[j].valid == 0) {
                continue;
            }
            if (j == bottom) {
                chainStart(links[j], adjusted != 0, outputs[j].freq, g, highest, fpfd, &dividers[j], feedback);
            } else {
                dividers[j] = whole(uint64_t(links[j].multA) * g);
                g *= links[j].multB;
            }
        }
    } else {
        // The backward chain ends at the lowest valid index above first. One must exist: both
        // chains share the link at first, so the extra valid link that made backward win lies
        // above it.
        int start = first + 1;
        while (start < 4 && links[start].valid == 0) {
            ++start;
        }
        g = links[start].count;
        highest = links[start].vco;
        for (int j = start; j < 4; ++j) {
            if (links[j].valid != 0) {
                dividers[j] = whole(uint64_t(links[j].multA) * g);
                g *= links[j].multB;
            }
        }
        if (links[first].valid != 0) {
            chainStart(links[first], adjusted != 0, outputs[first].freq, g, highest, fpfd, &dividers[first], feedback);
        }
    }
    // Runs after the VCO is settled, because outputs left out of the chain are divided from it by
    // a fraction.
    for (int j = 0; j < 4; ++j) {
        if (links[j].valid == 0) {
            dividers[j] = unchainedDivider(outputs[j], static_cast<uint32_t>(highest));
        }
    }
    if (useBackward && links[first].valid == 0) {
        // No link from the phase detector to the first output: feed back the
        // VCO itself rather than leave the feedback divider empty.
        *feedback = reducedFraction(highest, fpfd);
    }
    *vco = static_cast<uint32_t>(highest);
    // True does not mean that a VCO was found: without a valid link *vco is 0, which
    // CalOutputDividerAndSave checks.
    return true;
}

// The fast output gets its whole divider of 4 or 6, and all others and the feedback follow as
// fractions of the VCO. For a 594 MHz output and 25 MHz in, the VCO is 2376 MHz and the feedback
// 95 + 1/25.
bool HighSpeedClkCalDivider(uint32_t vco, uint8_t fastIndex, uint8_t fastDivider, uint32_t fpfd,
                            const tagSSOutputClk* outputs, uint8_t count, tagSSOutputDivider* feedback,
                            tagSSOutputDivider dividers[])
{
    if (outputs == nullptr || feedback == nullptr || dividers == nullptr) {
        return false;
    }
    for (uint8_t i = 0; i < count; ++i) {
        dividers[i] = i == fastIndex ? whole(fastDivider) : unchainedDivider(outputs[i], vco);
    }
    *feedback = reducedFraction(vco, fpfd);
    return true;
}

bool CalInputAndOutputDivider(uint32_t input, const tagSSOutputClk outputs[4], tagSSMiddleClkAndDivider* middle,
                              tagSSOutputDivider* feedback, tagSSOutputDivider dividers[4])
{
    if (outputs == nullptr || middle == nullptr || feedback == nullptr || dividers == nullptr) {
        return false;
    }
    middle->mode = 0;
    if (input <= kMaxDirectInput) {
        middle->p1 = 1;
    } else {
        // The smallest power of two that brings the input down to a phase
        // detector frequency the chip accepts and divides it exactly.
        middle->p1 = 0;
        // An input of 148.5 MHz is still 74.25 MHz after 2, so 4 is taken and gives 37.125 MHz.
        // Only powers of two qualify because the register stores the exponent.
        for (uint8_t p1 = 2; p1 <= 32; p1 = static_cast<uint8_t>(p1 * 2)) {
            if (input % p1 == 0 && input / p1 <= kMaxDirectInput) {
                middle->p1 = p1;
                break;
            }
        }
        if (middle->p1 == 0) {
            return false;
        }
    }
    middle->fpfd = input / middle->p1;

    bool highSpeed = false;
    uint32_t fastVco = 0;
    uint8_t fastIndex = 0;
    uint8_t fastDivider = 0;
    for (uint8_t i = 0; i < 4; ++i) {
        if (outputs[i].enable == 0) {
            continue;
        }
        const uint32_t f = outputs[i].freq;
        if (f > kMaxOutput) {
            return false;
        }
        // One such output moves all four to the fast path. Above 550 MHz the factor 4 fits the
        // window, below about 473.3 MHz the factor 6. In between neither does, and if no other
        // output sets fastVco it stays 0 and the template is kept.
        if (f > kHighSpeedOutput) {
            highSpeed = true;
            const float four = 4.0F * static_cast<float>(f);
            const float six = 6.0F * static_cast<float>(f);
            if (four > static_cast<float>(kVcoLow) && four <= static_cast<float>(kVcoHigh)) {
                fastVco = 4 * f;
                fastIndex = i;
                fastDivider = 4;
            } else if (six > static_cast<float>(kVcoLow) && six < static_cast<float>(kVcoHigh)) {
                fastVco = 6 * f;
                fastIndex = i;
                fastDivider = 6;
            }
        }
    }
    if (highSpeed) {
        middle->vco = fastVco;
        return HighSpeedClkCalDivider(fastVco, fastIndex, fastDivider, middle->fpfd, outputs, 4, feedback, dividers);
    }
    uint32_t vco = 0;
    const bool ok = CalAllClkDivider(middle->fpfd, outputs, &vco, feedback, dividers);
    middle->vco = vco;
    return ok;
}

// Merges the driver settings into the image bit by bit, so it relies on the template already being
// there. Only mode 0 is handled.
void ConfigOutputClk(uint8_t mode, tagSInputClkProperty* input, tagSOutputClkProperty props[4], uint8_t* image)
{
    if (input == nullptr || props == nullptr || image == nullptr || mode != 0) {
        return;
    }
    for (std::size_t n = 0; n < 4; ++n) {
        const tagSOutputClkProperty& p = props[n];
        const bool off = (p.powerDown & 0x3) != 0;
        image[36 + n] = static_cast<uint8_t>((image[36 + n] & 0xF8) | (off ? 0 : (p.drvFmt & 0x7)));
        image[110 + 4 * n] = static_cast<uint8_t>((image[110 + 4 * n] & 0x3F) | ((p.reg110 & 0x3) << 6));
        uint8_t r = image[31 + n];
        // A switched-off output gets all three upper bits set instead of its rDivIn; the low two
        // bits then carry powerDown in both cases.
        r = off ? static_cast<uint8_t>(r | 0xE0) : static_cast<uint8_t>((r & 0x1F) | ((p.rDivIn & 0x7) << 5));
        image[31 + n] = static_cast<uint8_t>((r & 0xFC) | (p.powerDown & 0x3));
    }
    image[35] = static_cast<uint8_t>((props[0].drvVddo & 3) | (props[1].drvVddo & 3) << 2 |
                                     (props[2].drvVddo & 3) << 4 | (props[3].drvVddo & 3) << 6);
    // The trims are five bits wide and packed without gaps, so that of output 1 straddles two
    // registers: its low three bits land here and its top two in register 41. With a trim of 7
    // everywhere this byte is 0xE7.
    image[40] = static_cast<uint8_t>((props[0].drvTrim & 0x1F) | (props[1].drvTrim & 0x1F) << 5);
    image[41] =
        static_cast<uint8_t>((image[41] & 0x80) | (props[2].drvTrim & 0x1F) << 2 | (props[1].drvTrim & 0x1F) >> 3);
    image[42] = static_cast<uint8_t>((props[3].drvTrim & 0x1F) | 0x20);
}

// Expects a nonzero fpfd and vco, since both are used as divisors below; CalOutputDividerAndSave
// checks them before the call.
void SaveInputDividerAndClkParamToBuff(tagSInputClkProperty* input, tagSOutputClkProperty props[4],
                                       tagSSMiddleClkAndDivider* middle, tagSSOutputDivider* feedback, uint8_t* image)
{
    if (input == nullptr || props == nullptr || middle == nullptr || feedback == nullptr || image == nullptr) {
        return;
    }
    image[28] = static_cast<uint8_t>((input->xtalRange & 0x3) | (image[28] & 0x20) | ((input->routing & 0x7) << 2));
    // The register takes the exponent, so p1 = 4 is stored as 2.
    const uint8_t log2p1 = static_cast<uint8_t>(std::countr_zero(unsigned(middle->p1)));
    image[29] = static_cast<uint8_t>((log2p1 & 0x7) | (input->routing & 0x18) | ((input->pfdInRef & 0x7) << 5));
    ConfigOutputClk(middle->mode, input, props, image);

    const uint32_t fpfd = middle->fpfd;
    const uint32_t vco = middle->vco;
    // Below 8 MHz k is 0, which makes kphi 0 as well.
    const double k = fpfd >= 15000000U ? 925.0 : fpfd >= 8000000U ? 325.0 : 0.0;
    const double q = vco > 2425000000U ? 1599.0 : 2132.0;
    const double ratio = 2500.0 / std::floor(double(vco) / 1000000.0);
    // Adding 0.5 before truncation rounds to the nearest whole number. A VCO of 2376 MHz with 25
    // MHz in gives about 48.03, stored as 48.
    const double kphi = std::trunc(ratio * ratio * ratio * (double(vco) / fpfd) * k / q + 0.5);
    image[48] = static_cast<uint8_t>((image[48] & 0x80) | (safeNumeric::truncTo<uint32_t>(kphi) & 0x7F));
    const bool midBand = fpfd >= 8000000U && fpfd < 15000000U;
    // Switches at the same 2425 MHz as q above.
    const unsigned vcoGain = vco <= 2425000000U ? 1 : 0;
    image[49] = static_cast<uint8_t>(vcoGain << 4 | (midBand ? 1U : 0U) << 2 | (midBand ? 1U : 0U));
    // Falls as the VCO rises: 2376 MHz gives 5.32 after the rounding term, so 5 is stored and the
    // byte is 0xC5.
    const double mscal = std::trunc(-6.67 * double(vco) / 1e9 + 20.67 + 0.5);
    image[50] = static_cast<uint8_t>((safeNumeric::truncTo<uint32_t>(mscal) & 0x3F) | 0xC0);
    // Clears the upper bits that SaveOutputDividerToBuff sets per output afterwards; in the
    // reverse order those bits would be lost.
    image[51] = 7;
}

void SaveDividerToBuff(uint8_t isOutput, uint8_t indexIfNotOutput, uint8_t indexIfOutput, uint32_t a, uint32_t b,
                       uint32_t c, tagSOutputClkProperty props[4], uint8_t* image)
{
    if (props == nullptr || image == nullptr) {
        return;
    }
    const std::size_t index = isOutput != 0 ? indexIfOutput : indexIfNotOutput;
    if (index > kFeedbackSynth) {
        return;
    }
    // The feedback synth has no entry in props and can never be off. An output that is off is
    // written with three zeros.
    const bool off = isOutput != 0 && index < 4 && (props[index].powerDown & 0x3) != 0;
    uint32_t p1 = 0;
    uint32_t p2 = 0;
    uint32_t p3 = 0;
    if (!off && !(a == 0 && b == 0 && c == 0) && c != 0) {
        // Encodes a + b/c as p1 = 128 * (a + b/c) - 512 rounded down, with p2 holding the
        // remainder over p3. For 95 + 1/25 that is 11653.12, so p1 is 11653, p2 is 128 % 25 = 3
        // and p3 is 25.
        const float value =
            (static_cast<float>(a) * static_cast<float>(c) + static_cast<float>(b)) * 128.0F / static_cast<float>(c) -
            512.0F;
        // A divider below 4 has no encoding; the field is written as 0.
        p1 = value > 0.0F && value < 4294967296.0F ? static_cast<uint32_t>(value) : 0;
        // Widened to 64 bits because b * 128 can overflow 32.
        p2 = static_cast<uint32_t>((uint64_t(b) * 128U) % c);
        p3 = c;
    }
    writeSynth(image, index, p1, p2, p3);
}

void SaveOutputDividerToBuff(tagSSOutputDivider* feedback, tagSSOutputDivider dividers[4],
                             tagSOutputClkProperty props[4], uint8_t* image)
{
    if (feedback == nullptr || dividers == nullptr || props == nullptr || image == nullptr) {
        return;
    }
    for (uint8_t n = 0; n < 4; ++n) {
        const tagSSOutputDivider& d = dividers[n];
        SaveDividerToBuff(1, 0, n, d.a, d.b, d.c, props, image);
        image[31 + n] = static_cast<uint8_t>(image[31 + n] & ~0x1C);
        const uint8_t bit = static_cast<uint8_t>(1U << (4 + n));
        // Bits 4 to 7 of register 51 mark outputs 0 to 3 whose divider has a whole part of 4 or 6;
        // the low bits stay as written before.
        image[51] = static_cast<uint8_t>((d.a == 4 || d.a == 6) ? (image[51] | bit) : (image[51] & ~bit));
    }
    SaveDividerToBuff(0, kFeedbackSynth, 0, feedback->a, feedback->b, feedback->c, props, image);
}

void CalOutputDividerAndSave(uint8_t* image, uint8_t, tagSClockProperty* clocks)
{
    if (image == nullptr || clocks == nullptr) {
        return;
    }
    // Copied before anything can fail, so the caller gets the plain template if no dividers are
    // found.
    std::memcpy(image, Reg_Store.data(), Reg_Store.size());
    tagSSMiddleClkAndDivider middle;
    tagSSOutputDivider feedback;
    tagSSOutputDivider dividers[4];
    if (!CalInputAndOutputDivider(clocks->inputFreq, clocks->outputs, &middle, &feedback, dividers)) {
        return;
    }
    // Without a VCO the loop parameters divide by zero: keep the template
    // rather than send the chip a non-finite setting.
    if (middle.vco == 0 || middle.fpfd == 0) {
        spdlog::error("{}: no usable VCO for outClk {} {} {} {}, template kept", "CalOutputDividerAndSave",
                      clocks->outputs[0].freq, clocks->outputs[1].freq, clocks->outputs[2].freq,
                      clocks->outputs[3].freq);
        return;
    }
    SaveInputDividerAndClkParamToBuff(&clocks->input, clocks->outputProps, &middle, &feedback, image);
    SaveOutputDividerToBuff(&feedback, dividers, clocks->outputProps, image);
}

void GetSi5338Register_vora(uint8_t* image, uint8_t chipIdx, const tagSSOutputClk outputs[4])
{
    if (image == nullptr || outputs == nullptr) {
        return;
    }
    tagSClockProperty clocks;
    clocks.inputFreq = 25000000U;
    for (int i = 0; i < 4; ++i) {
        clocks.outputs[i] = outputs[i];
        clocks.outputProps[i] = tagSOutputClkProperty{7, 2, 7, 0, 1, 6};
    }
    // The routing value 21 is split over two registers: its low three bits, 5, go to register 28
    // and its bit 4 to register 29.
    clocks.input = tagSInputClkProperty{2, 21, 4};
    spdlog::info("{}, chipIdx={}, inClk={}, outClk_0={}, outClk_1={}, outClk_2={}, outClk_3={}",
                 "GetSi5338Register_vora", chipIdx, clocks.inputFreq, outputs[0].freq, outputs[1].freq, outputs[2].freq,
                 outputs[3].freq);
    CalOutputDividerAndSave(image, chipIdx, &clocks);
}
