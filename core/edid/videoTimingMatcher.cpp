/*
 * Turns a video format into blanking, sync widths and a pixel clock, and looks up the CTA-861 code
 * of a format. CalVideoTiming takes a record: raw mode decodes the stored descriptor, otherwise
 * the record is translated to a description, which brings its own blanking or goes to
 * CalculateDetailTiming. That function uses a table row when one matches and the CVT formula when
 * not. The overload pairs share tables and blanking maths and differ in the clock: whole hertz in
 * 32 bits, or a double. Nothing here holds mutable state, and results go out through the caller's
 * pointer.
 */
#include "core/edid/videoTimingMatcher.h"

#include "core/edid/EDID.h"
#include "core/edid/SafeNumeric.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>

using safeNumeric::roundTo;
using safeNumeric::truncTo;

namespace {

// Blanking of one fixed format. The back porch is what remains: row 9 has 280 - 88 - 44 = 148
// pixels. The rate is not stored here but in the rules of MatchTimingID, which pick the row.
struct STimingRow {
    uint16_t hPixel;
    uint16_t vLine;
    uint16_t hBlank;
    uint16_t hFrontPorch;
    uint16_t hSync;
    uint16_t vBlank;
    uint16_t vFrontPorch;
    uint16_t vSync;
    // Same bits as syncPolarity: bit 0 horizontal positive, bit 1 vertical positive, so 3 means
    // both.
    uint16_t polarity;
};

// The position of a row is its timing id, and MatchTimingID holds these ids as literals. Append
// new rows at the end; inserting or sorting would pair formats with the wrong blanking. This is
// why 800 x 600 appears again as row 13, for 120 Hz.
constexpr std::array<STimingRow, 19> timingData{{
    {800, 600, 256, 40, 128, 28, 1, 4, 3},      {1024, 768, 320, 24, 136, 38, 3, 6, 0},
    {1280, 960, 520, 96, 112, 40, 1, 3, 3},     {1280, 1024, 408, 48, 112, 42, 1, 3, 3},
    {1366, 768, 426, 70, 143, 30, 3, 3, 3},     {1400, 1050, 464, 88, 144, 39, 3, 4, 2},
    {1440, 900, 464, 80, 152, 34, 3, 6, 2},     {1600, 900, 200, 24, 80, 100, 1, 3, 3},
    {1680, 1050, 560, 104, 176, 39, 3, 6, 2},   {1920, 1080, 280, 88, 44, 45, 4, 5, 3},
    {1920, 1080, 720, 528, 44, 45, 4, 5, 3},    {1920, 1200, 672, 136, 200, 45, 3, 6, 2},
    {2048, 1152, 202, 26, 80, 48, 1, 3, 3},     {800, 600, 160, 48, 32, 36, 3, 4, 1},
    {2560, 1600, 944, 192, 280, 58, 3, 6, 2},   {3840, 2160, 560, 176, 88, 90, 8, 10, 3},
    {3840, 2160, 1440, 1056, 88, 90, 8, 10, 3}, {4096, 2160, 304, 88, 88, 90, 8, 10, 3},
    {4096, 2160, 1184, 968, 88, 90, 8, 10, 3},
}};

struct SVicRow {
    uint16_t width;
    uint16_t height;
    // Whole nominal rate. GetVICFromVideoTiming folds 59.94 to 60 and the like before it compares.
    uint16_t rate;
    uint8_t vic;
};

// Progressive formats of CTA-861 up to VIC 116 (the interlaced ones left out),
// in ascending VIC order so that the lowest code of a format is found first.
constexpr std::array<SVicRow, 99> vicTable{{
    {640, 480, 60, 1},     {720, 480, 60, 2},     {720, 480, 60, 3},     {1280, 720, 60, 4},    {720, 240, 60, 8},
    {720, 240, 60, 9},     {2880, 240, 60, 12},   {2880, 240, 60, 13},   {1440, 480, 60, 14},   {1440, 480, 60, 15},
    {1920, 1080, 60, 16},  {720, 576, 50, 17},    {720, 576, 50, 18},    {1280, 720, 50, 19},   {720, 288, 50, 23},
    {720, 288, 50, 24},    {2880, 288, 50, 27},   {2880, 288, 50, 28},   {1440, 576, 50, 29},   {1440, 576, 50, 30},
    {1920, 1080, 50, 31},  {1920, 1080, 24, 32},  {1920, 1080, 25, 33},  {1920, 1080, 30, 34},  {2880, 480, 60, 35},
    {2880, 480, 60, 36},   {2880, 576, 50, 37},   {2880, 576, 50, 38},   {1280, 720, 100, 41},  {720, 576, 100, 42},
    {720, 576, 100, 43},   {1280, 720, 120, 47},  {720, 480, 120, 48},   {720, 480, 120, 49},   {720, 576, 200, 52},
    {720, 576, 200, 53},   {720, 576, 200, 54},   {720, 576, 200, 55},   {720, 480, 240, 56},   {720, 480, 240, 57},
    {720, 480, 240, 58},   {720, 480, 240, 59},   {1280, 720, 24, 60},   {1280, 720, 25, 61},   {1280, 720, 30, 62},
    {1920, 1080, 120, 63}, {1920, 1080, 100, 64}, {1280, 720, 24, 65},   {1280, 720, 25, 66},   {1280, 720, 30, 67},
    {1280, 720, 50, 68},   {1280, 720, 60, 69},   {1280, 720, 100, 70},  {1280, 720, 120, 71},  {1920, 1080, 24, 72},
    {1920, 1080, 25, 73},  {1920, 1080, 30, 74},  {1920, 1080, 50, 75},  {1920, 1080, 60, 76},  {1920, 1080, 100, 77},
    {1920, 1080, 120, 78}, {1680, 720, 24, 79},   {1680, 720, 25, 80},   {1680, 720, 30, 81},   {1680, 720, 50, 82},
    {1680, 720, 60, 83},   {1680, 720, 100, 84},  {1680, 720, 120, 85},  {2560, 1080, 24, 86},  {2560, 1080, 25, 87},
    {2560, 1080, 30, 88},  {2560, 1080, 50, 89},  {2560, 1080, 60, 90},  {2560, 1080, 100, 91}, {2560, 1080, 120, 92},
    {3840, 2160, 24, 93},  {3840, 2160, 25, 94},  {3840, 2160, 30, 95},  {3840, 2160, 50, 96},  {3840, 2160, 60, 97},
    {4096, 2160, 24, 98},  {4096, 2160, 25, 99},  {4096, 2160, 30, 100}, {4096, 2160, 50, 101}, {4096, 2160, 60, 102},
    {3840, 2160, 24, 103}, {3840, 2160, 25, 104}, {3840, 2160, 30, 105}, {3840, 2160, 50, 106}, {3840, 2160, 60, 107},
    {1280, 720, 48, 108},  {1280, 720, 48, 109},  {1680, 720, 48, 110},  {1920, 1080, 48, 111}, {1920, 1080, 48, 112},
    {2560, 1080, 48, 113}, {3840, 2160, 48, 114}, {4096, 2160, 48, 115}, {3840, 2160, 48, 116},
}};

// Blanking of the CVT formula, before the clock is worked out.
struct SCvtBlanking {
    // The field order matters: CalculateDetailTiming fills this struct by position when it logs.
    int hBlank = 0;
    int hFrontPorch = 0;
    int hSync = 0;
    int vBlank = 0;
    // cvtBlanking leaves this at 3 lines for normal and reduced blanking alike, while
    // tableBlanking overwrites it.
    int vFrontPorch = 3;
    int vSync = 0;
    uint8_t polarity = 0;
};

// Example with reduced blanking: 1920 x 1080 at 60 matches 16:9, so the sync is 5 lines. The line
// period is (16666.7 - 460) / 1080 = 15.0 us, 460 us take 30.65 lines, and the vertical blanking
// becomes 31. With 160 pixels of horizontal blanking the totals are 2080 x 1111.
SCvtBlanking cvtBlanking(int hPixels, int vLines, float freq, int interlace, int reducedBlanking, int margins)
{
    SCvtBlanking out;
    const float width = static_cast<float>(hPixels);
    const float lines = static_cast<float>(vLines);
    // Rounded up to a multiple of 8, so 1366 counts as 1368 here. The clock functions still use
    // the width as given.
    const float roundedWidth = std::floor((width + 7.0F) / 8.0F) * 8.0F;

    const auto aspectIs = [&](float k) { return roundedWidth == std::floor(lines * k / 8.0F) * 8.0F; };
    if (aspectIs(4.0F / 3.0F)) {
        out.vSync = 4;
    } else if (aspectIs(16.0F / 9.0F)) {
        out.vSync = 5;
    } else if (aspectIs(16.0F / 10.0F)) {
        out.vSync = 6;
    } else if (aspectIs(5.0F / 4.0F) || aspectIs(15.0F / 9.0F)) {
        out.vSync = 7;
    } else {
        out.vSync = 10;
    }

    float leftMargin = 0.0F;
    float topMargin = 0.0F;
    // An interlaced field carries half the lines. CalculateDetailTiming passes 0 for both
    // interlace and margins, so this and the margin branch matter to direct callers of
    // CalCVTtiming.
    const float fieldLines = interlace != 0 ? std::floor(lines / 2.0F) : lines;
    if (margins != 0) {
        // A margin is 1.8% per side, rounded down to 8 pixels or one line: 1920 x 1080 gives 32
        // pixels and 19 lines.
        leftMargin = std::floor(roundedWidth * 1.8F / 100.0F / 8.0F) * 8.0F;
        topMargin = std::floor(fieldLines * 0.018F);
    }

    if (reducedBlanking != 0) {
        // Line period in microseconds once 460 us are set aside for vertical blanking. A rate of 0
        // makes it infinite, and the lower bound on the next line then decides.
        const float period = (1000000.0F / freq - 460.0F) / (fieldLines + 2.0F * topMargin);
        // At least 3 lines of front porch, the sync and 6 lines of back porch, hence vSync + 9.
        const float vBlank = std::max(std::floor(460.0F / period) + 1.0F, static_cast<float>(out.vSync + 9));
        out.vBlank = truncTo<int>(vBlank);
        out.hBlank = 160;
        out.hSync = 32;
        // The back porch is fixed at 80 pixels, which leaves 48 for the front porch.
        out.hFrontPorch = 160 - 80 - 32;
        // Horizontal positive and vertical negative mark reduced blanking; the normal formula
        // below uses the opposite pair.
        out.polarity = 1;
    } else {
        const float active = roundedWidth + 2.0F * leftMargin;
        // Line period in microseconds with 550 us set aside for sync and back porch and 3 lines
        // for the front porch. For 1920 x 1080 at 60 it is 16116.7 / 1083 = 14.88.
        const float period = (1.0F / freq - 0.00055F) /
                             (fieldLines + 2.0F * topMargin + 3.0F + (interlace != 0 ? 0.5F : 0.0F)) * 1000000.0F;
        // Share of the line spent on blanking, in percent and not below 20. A period of 14.88 us
        // gives 25.5%, from which the next line gets 656 pixels for a width of 1920.
        const float duty = std::max(30.0F - 300.0F * period / 1000.0F, 20.0F);
        // A multiple of 16 keeps half of it, the back porch, a multiple of 8.
        const float hBlank = std::floor(duty * active / (100.0F - duty) / 16.0F) * 16.0F;
        // The sync takes 8% of the total line, rounded down to 8 pixels: 2576 gives 200, leaving
        // 656 - 328 - 200 = 128 for the front porch.
        const float hSync = std::floor((active + hBlank) * 0.08F / 8.0F) * 8.0F;
        const float backPorch = hBlank / 2.0F;
        // Above about 1818 Hz a frame is shorter than 550 us and the period turns negative; vSync
        // + 3 then applies.
        const float syncAndBackPorch = std::max(std::floor(550.0F / period) + 1.0F, static_cast<float>(out.vSync + 3));
        out.hBlank = truncTo<int>(hBlank);
        out.hSync = truncTo<int>(hSync);
        out.hFrontPorch = truncTo<int>(hBlank - backPorch - hSync);
        out.vBlank = truncTo<int>(syncAndBackPorch + 3.0F);
        out.polarity = 2;
    }
    return out;
}

// Product of the two totals, wrapped to 32 bits as the FPGA-side formula takes it.
uint32_t totalsProduct(int hPixels, int hBlank, int vLines, int vBlank)
{
    // Summed in 64 bits because a blanking value saturated by truncTo could overflow an int. The
    // multiplication below is unsigned, where wrapping is defined.
    const int64_t hTotal = int64_t(hPixels) + hBlank;
    const int64_t vTotal = int64_t(vLines) + vBlank;
    return static_cast<uint32_t>(static_cast<uint64_t>(hTotal) * static_cast<uint64_t>(vTotal));
}

// Clock of the double-precision path: the rate is taken in hundredths so that
// 59.94 Hz gives the exact 1000/1001 clock.
double hundredthsClock(int hPixels, int hBlank, int vLines, int vBlank, double freq)
{
    const int64_t hTotal = int64_t(hPixels) + hBlank;
    const int64_t vTotal = int64_t(vLines) + vBlank;
    // Rounded, not truncated, since 59.94 * 100 may fall just below 5994 in binary. Totals of 2200
    // x 1125 then give 14835150000 / 100 = 148351500 Hz.
    const int64_t rate = roundTo<int64_t>(freq * 100.0);
    // Wraps instead of overflowing for formats far out of range.
    const uint64_t product =
        static_cast<uint64_t>(hTotal) * static_cast<uint64_t>(rate) * static_cast<uint64_t>(vTotal);
    return static_cast<double>(static_cast<int64_t>(product)) / 100.0;
}

// Works for both timing structs. It leaves hPixel, vLine, freq and pixelClk alone, so the callers
// must fill those they need. Values are narrowed to the field widths, 8 bits for the vertical
// porch and sync.
template <typename Timing>
void assignBlanking(const SCvtBlanking& blank, Timing* out)
{
    out->hBlank = static_cast<uint16_t>(blank.hBlank);
    out->hFrontPorch = static_cast<uint16_t>(blank.hFrontPorch);
    out->hSync = static_cast<uint16_t>(blank.hSync);
    out->vBlank = static_cast<uint16_t>(blank.vBlank);
    out->vFrontPorch = static_cast<uint8_t>(blank.vFrontPorch);
    out->vSync = static_cast<uint8_t>(blank.vSync);
    out->syncPolarity = blank.polarity;
}

// Brings a table row into the form the CVT formula returns, so both sources go through
// assignBlanking.
SCvtBlanking tableBlanking(const STimingRow& row)
{
    SCvtBlanking out;
    out.hBlank = row.hBlank;
    out.hFrontPorch = row.hFrontPorch;
    out.hSync = row.hSync;
    out.vBlank = row.vBlank;
    out.vFrontPorch = row.vFrontPorch;
    out.vSync = row.vSync;
    out.polarity = static_cast<uint8_t>(row.polarity);
    return out;
}

void logDetail(const char* prefix, int hPixels, int vLines, double freq, uint8_t standard, int timingId,
               const SCvtBlanking& b, double pixelClk)
{
    spdlog::debug("{}{}: h_pixels={}, v_lines={}, freq={}, standard={}, timingId={}", prefix, "CalculateDetailTiming",
                  hPixels, vLines, freq, standard, timingId);
    spdlog::debug("{}{}: hBlank={}, hFrontPorch={}, hSync={}, vBlank={}, vFrontPorch={}, vSync={}", prefix,
                  "CalculateDetailTiming", b.hBlank, b.hFrontPorch, b.hSync, b.vBlank, b.vFrontPorch, b.vSync);
    spdlog::debug("{}{}: vsynPositivePol={}, hsyncPositivePol={}, pixelClk={}", prefix, "CalculateDetailTiming",
                  (b.polarity & 2) != 0 ? 1 : 0, (b.polarity & 1) != 0 ? 1 : 0, pixelClk);
}

// Row index into timingData, or -1 when another standard is asked for or no rule fits. The rate is
// truncated first, so 59.94 becomes 59, matches no rule and sends the caller to the CVT formula.
int tableRow(int hPixels, int vLines, double freq, uint8_t timingStandard)
{
    // Must start at -1, because MatchTimingID does not write on a miss.
    int timingId = -1;
    if (timingStandard == TimingStandard_Table) {
        MatchTimingID(hPixels, vLines, truncTo<int>(freq), &timingId);
    }
    return timingId;
}

// Tells whether data holds an EDID instead of blanking values: a flag of 0x2000 gives 2 in bits
// 12-13.
bool isRawMode(const tagSVibVideoEDID& record)
{
    return ((record.flag >> 12) & 0x3) == 2;
}

// The first detailed timing descriptor of a stored EDID.
template <typename Timing>
void decodeFirstDescriptor(const tagSVibVideoEDID& record, Timing* out)
{
    // The 128-byte base block has its first 18-byte detailed timing descriptor at offset 54.
    const uint8_t* d = record.data + 54;
    // Stored low byte first in units of 10 kHz: bytes 02 3A are 14850, or 148500000 Hz. The
    // largest value, 65535, still fits 32 bits after the multiplication.
    out->pixelClk = static_cast<decltype(out->pixelClk)>(uint32_t(d[0] | (d[1] << 8)) * 10000U);
    // Sizes have 12 bits, with the upper four in a shared byte: d[2] = 0x80 and d[4] = 0x71 give
    // 0x780 = 1920 active pixels, and the low nibble goes to the blanking.
    out->hPixel = static_cast<uint16_t>(d[2] | ((d[4] & 0xF0) << 4));
    out->hBlank = static_cast<uint16_t>(d[3] | ((d[4] & 0x0F) << 8));
    out->vLine = static_cast<uint16_t>(d[5] | ((d[7] & 0xF0) << 4));
    out->vBlank = static_cast<uint16_t>(d[6] | ((d[7] & 0x0F) << 8));
    // Byte 11 holds the top two bits of all four porch and sync values. The horizontal ones reach
    // 1023, the vertical ones, with just four low bits in d[10], reach 63.
    out->hFrontPorch = static_cast<uint16_t>(d[8] | ((d[11] & 0xC0) << 2));
    out->hSync = static_cast<uint16_t>(d[9] | ((d[11] & 0x30) << 4));
    out->vFrontPorch = static_cast<uint8_t>((d[10] >> 4) | ((d[11] & 0x0C) << 2));
    out->vSync = static_cast<uint8_t>((d[10] & 0x0F) | ((d[11] & 0x03) << 4));
    out->syncPolarity = 0;
}

// Output ports that carry two or four pixels per clock run at a fraction of the clock.
int multiPixelShift(EVideoPortType portType, const tagSVibVideoEDID& record)
{
    // Unsigned because 65535 x 65535 fits 32 bits but overflows an int. The size comes from the
    // record, in raw mode too. On port type 176 a 1280 x 1024 record has exactly 1310720 pixels
    // and gets shift 2, a quarter of the clock.
    const uint32_t pixels = uint32_t(record.width) * uint32_t(record.height);
    if (portType == 176 && pixels >= 1310720U) {
        return 2;
    }
    if ((portType == 161 || portType == 162) && pixels >= 345600U) {
        return 1;
    }
    return 0;
}

}  // namespace

void MatchTimingID(int hPixels, int vLines, int rate, int* timingId)
{
    if (timingId == nullptr) {
        return;
    }
    struct SRule {
        // Two rates can share a row because the blanking is the same and the clock scales: 1920 x
        // 1080 uses 2200 x 1125 for 60 Hz (148.5 MHz) and 30 Hz (74.25 MHz). Rows for a single
        // rate repeat it. The id must be a valid index of timingData, as callers use it unchecked.
        int w, h, rateA, rateB, id;
    };
    static constexpr std::array<SRule, 19> rules{{
        {800, 600, 60, 60, 0},    {800, 600, 120, 120, 13}, {1024, 768, 60, 60, 1},   {1280, 960, 60, 60, 2},
        {1280, 1024, 60, 60, 3},  {1366, 768, 60, 60, 4},   {1440, 900, 60, 60, 6},   {1400, 1050, 60, 60, 5},
        {1600, 900, 60, 60, 7},   {1680, 1050, 60, 60, 8},  {1920, 1080, 60, 30, 9},  {1920, 1080, 50, 50, 10},
        {1920, 1200, 60, 60, 11}, {2048, 1152, 60, 60, 12}, {2560, 1600, 60, 60, 14}, {3840, 2160, 60, 30, 15},
        {3840, 2160, 50, 50, 16}, {4096, 2160, 60, 30, 17}, {4096, 2160, 50, 50, 18},
    }};
    for (const SRule& r : rules) {
        if (r.w == hPixels && r.h == vLines && (rate == r.rateA || rate == r.rateB)) {
            *timingId = r.id;
            return;
        }
    }
}

// Fills blanking and clock, leaving hPixel, vLine and freq as they were. The clock is cut to whole
// hertz: 2080 x 1111 at 60 gives 138652800.
void CalCVTtiming(int hPixels, int vLines, double freq, int interlace, int reducedBlanking, int margins,
                  tagSBlankTiming* out)
{
    if (out == nullptr) {
        return;
    }
    const float rate = static_cast<float>(freq);
    const SCvtBlanking blank = cvtBlanking(hPixels, vLines, rate, interlace, reducedBlanking, margins);
    assignBlanking(blank, out);
    const uint32_t product = totalsProduct(hPixels, blank.hBlank, vLines, blank.vBlank);
    out->pixelClk = truncTo<uint32_t>(static_cast<double>(product) * static_cast<double>(rate));
    spdlog::debug(
        "qmd_lcd h_pixels {} blankTiming->hBlank is {} \t\tv_lines is {} , blankTiming->vBlank is {} \t\tfreq is {} "
        "pixelClk is  {}",
        hPixels, out->hBlank, vLines, out->vBlank, rate, out->pixelClk);
}

// The blanking uses the rate narrowed to float, as in the other overload, so both give equal
// blanking. The clock takes the full double.
void CalCVTtiming(int hPixels, int vLines, double freq, int interlace, int reducedBlanking, int margins,
                  tagSBlankTiming_lcd* out)
{
    if (out == nullptr) {
        return;
    }
    const SCvtBlanking blank =
        cvtBlanking(hPixels, vLines, static_cast<float>(freq), interlace, reducedBlanking, margins);
    assignBlanking(blank, out);
    out->pixelClk = hundredthsClock(hPixels, blank.hBlank, vLines, blank.vBlank, freq);
    spdlog::debug(
        "qmd_lcd1 h_pixels {} blankTiming->hBlank is {} \t\t\tv_lines is {} , blankTiming->vBlank is {} \t\t\tfreq is "
        "{} pixelClk is  {}",
        hPixels, out->hBlank, vLines, out->vBlank, freq, out->pixelClk);
}

// Tries the table first, then the formula. The bit width has no influence on the result.
void CalculateDetailTiming(int hPixels, int vLines, double freq, uint8_t timingStandard, tagEnumBitWidth,
                           tagSBlankTiming* out)
{
    if (out == nullptr) {
        return;
    }
    const int timingId = tableRow(hPixels, vLines, freq, timingStandard);
    if (timingId >= 0) {
        const SCvtBlanking blank = tableBlanking(timingData[std::size_t(timingId)]);
        assignBlanking(blank, out);
        // Multiplied as doubles, so large totals do not wrap as in totalsProduct; truncTo
        // saturates at the 32-bit limit.
        const double clock = freq * (double(hPixels) + blank.hBlank) * (double(vLines) + blank.vBlank);
        out->pixelClk = truncTo<uint32_t>(clock);
    } else {
        // A table request without a matching row falls back to reduced blanking. Other standards,
        // apart from CVT_RB itself, get normal blanking.
        const bool reduced = timingStandard == TimingStandard_CVT_RB || timingStandard == TimingStandard_Table;
        CalCVTtiming(hPixels, vLines, freq, 0, reduced ? 1 : 0, 0, out);
    }
    // Read back from out, so the log shows the values after narrowing.
    SCvtBlanking logged{out->hBlank,      out->hFrontPorch, out->hSync,       out->vBlank,
                        out->vFrontPorch, out->vSync,       out->syncPolarity};
    logDetail("", hPixels, vLines, freq, timingStandard, timingId, logged, out->pixelClk);
}

void CalculateDetailTiming(int hPixels, int vLines, double freq, uint8_t timingStandard, tagEnumBitWidth,
                           tagSBlankTiming_lcd* out)
{
    if (out == nullptr) {
        return;
    }
    const int timingId = tableRow(hPixels, vLines, freq, timingStandard);
    if (timingId >= 0) {
        const SCvtBlanking blank = tableBlanking(timingData[std::size_t(timingId)]);
        assignBlanking(blank, out);
        // Same clock routine as the CVT branch of this overload, so the rate is rounded to
        // hundredths whichever source gave the blanking.
        out->pixelClk = hundredthsClock(hPixels, blank.hBlank, vLines, blank.vBlank, freq);
        spdlog::debug("qmd_lcd1 h_total {} , v_total {} ,freq_scaled {} ,pixelClk {} ", hPixels + blank.hBlank,
                      vLines + blank.vBlank, roundTo<int64_t>(freq * 100.0), out->pixelClk);
    } else {
        const bool reduced = timingStandard == TimingStandard_CVT_RB || timingStandard == TimingStandard_Table;
        CalCVTtiming(hPixels, vLines, freq, 0, reduced ? 1 : 0, 0, out);
    }
    SCvtBlanking logged{out->hBlank,      out->hFrontPorch, out->hSync,       out->vBlank,
                        out->vFrontPorch, out->vSync,       out->syncPolarity};
    logDetail("qmd_lcd1 ", hPixels, vLines, freq, timingStandard, timingId, logged, out->pixelClk);
}

void CalVideoTiming(EVideoPortType portType, uint8_t portIndex, uint8_t edidType, const tagSVibVideoEDID* record,
                    tagSBlankTiming* out)
{
    if (record == nullptr || out == nullptr) {
        return;
    }
    if (isRawMode(*record)) {
        decodeFirstDescriptor(*record, out);
        // The totals are multiplied in 64 bits. The division below is between integers, so the
        // rate is whole: 148350000 / 2475000 gives 59, where the double overload keeps 59.939.
        const uint64_t totals = uint64_t(uint32_t(out->hPixel) + out->hBlank) * (uint32_t(out->vLine) + out->vBlank);
        out->freq = totals == 0 ? 0.0F : static_cast<float>(out->pixelClk / totals);
    } else {
        tagSEDIDProtocal description;
        VideoProcessorProtocolToEDIDProtocol(35, portType, portIndex, edidType, record, &description);
        // Custom blanking replaces the whole output, size, rate and clock included. The computed
        // branch has to add the size itself, as CalculateDetailTiming does not write it.
        if (description.timingStandard == TimingStandard_Custom) {
            *out = description.blankTiming;
        } else {
            CalculateDetailTiming(description.width, description.height, description.freq,
                                  static_cast<uint8_t>(description.timingStandard), description.bitWidth, out);
            out->hPixel = description.width;
            out->vLine = description.height;
        }
    }
    // Comes last because the raw-mode rate above is derived from the full clock. A shift of 2
    // turns 148500000 into 37125000.
    out->pixelClk >>= multiPixelShift(portType, *record);
}

void CalVideoTiming(EVideoPortType portType, uint8_t portIndex, uint8_t edidType, const tagSVibVideoEDID* record,
                    tagSBlankTiming_lcd* out)
{
    if (record == nullptr || out == nullptr) {
        return;
    }
    if (isRawMode(*record)) {
        decodeFirstDescriptor(*record, out);
        const double totals = (double(out->hPixel) + out->hBlank) * (double(out->vLine) + out->vBlank);
        // An empty descriptor has no rate; report 0 like the single-precision path.
        out->freq = totals == 0.0 ? 0.0 : out->pixelClk / totals;
    } else {
        tagSEDIDProtocal_lcd description;
        VideoProcessorProtocolToEDIDProtocol_lcd(35, portType, portIndex, edidType, record, &description);
        if (description.timingStandard == TimingStandard_Custom) {
            *out = description.blankTiming;
        } else {
            CalculateDetailTiming(description.width, description.height, description.freq,
                                  static_cast<uint8_t>(description.timingStandard), description.bitWidth, out);
            out->hPixel = description.width;
            out->vLine = description.height;
        }
    }
    // Indexed by the result of multiPixelShift, so a new shift value there needs an entry here.
    // Multiplying keeps the fraction that a right shift would drop.
    static constexpr std::array<double, 3> factors{1.0, 0.5, 0.25};
    out->pixelClk *= factors[std::size_t(multiPixelShift(portType, *record))];
}

int GetVICFromVideoTiming(int width, int height, float rate)
{
    struct SNominal {
        float rate;
        int integer;
    };
    // The 1000/1001 rates and the whole rate each is listed under. The tolerance of 0.01 also
    // accepts computed values such as 59.939.
    static constexpr std::array<SNominal, 6> nominal{{
        {23.976F, 24},
        {29.97F, 30},
        {59.94F, 60},
        {47.952F, 48},
        {119.88F, 120},
        {99.9F, 100},
    }};
    int integerRate = 0;
    bool found = false;
    for (const SNominal& n : nominal) {
        if (std::fabs(rate - n.rate) < 0.01F) {
            integerRate = n.integer;
            found = true;
            break;
        }
    }
    if (!found) {
        // Rates outside the list are rounded to the nearest integer. NaN becomes 0, which no row
        // has, so the result is 0.
        integerRate = roundTo<int>(rate);
    }
    // The first hit wins: 3840 x 2160 at 60 returns 97, and 107, the same format further down, is
    // not reached.
    for (const SVicRow& row : vicTable) {
        if (row.width == width && row.height == height && row.rate == integerRate) {
            return row.vic;
        }
    }
    return 0;
}

// 59.94 gives true and 60.000001 false. A value just under an integer, such as 59.9999, counts as
// fractional because trunc goes down to 59. NaN and infinity give false.
bool hasValidDecimal(double x)
{
    return std::fabs(x - std::trunc(x)) > 1e-5;
}
