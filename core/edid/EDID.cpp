/*
 * Produces the EDID for a video port: a 128-byte base block and, when enabled, a 128-byte CTA-861
 * extension. CalEDID either copies a ready-made EDID out of the record, or decodes the record into
 * a description, makes the monitor name and calls Edid1p3Standard. EDIDBaseBlock has to run before
 * EDIDExtendBlock: it stores the final timing in the description, from which the extension's pixel
 * clock is taken, and the extension may copy the timing descriptor out of the finished base block.
 * Each block's checksum is written last.
 */
#include "core/edid/EDID.h"

#include "core/edid/SafeNumeric.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

// One CTA-861 video format and its identification code (VIC). The rates in the tables are whole
// numbers, so a 59.94 Hz mode finds no row.
struct SVicFormat {
    uint16_t width;
    uint16_t height;
    float rate;
    uint8_t vic;
};

constexpr SVicFormat hdmi1p4VicData[] = {
    {1920, 1080, 60, 16}, {640, 480, 60, 1},   {720, 480, 60, 2},    {1280, 720, 60, 4},
    {720, 576, 50, 18},   {1280, 720, 50, 19}, {1920, 1080, 50, 31},
};
constexpr uint8_t hdmi1p4VicBuff[] = {16, 1, 2, 4, 18, 19, 31};

constexpr SVicFormat hdmi2p0VicData[] = {
    {1920, 1080, 60, 16},  {640, 480, 60, 1},    {720, 480, 60, 2},    {1280, 720, 60, 4},    {720, 576, 50, 18},
    {1280, 720, 50, 19},   {1920, 1080, 50, 31}, {1280, 720, 100, 41}, {1280, 720, 120, 47},  {1920, 1080, 100, 64},
    {1920, 1080, 120, 63}, {2560, 1080, 50, 89}, {2560, 1080, 60, 90}, {2560, 1080, 100, 91}, {2560, 1080, 120, 92},
    {3840, 2160, 30, 95},  {3840, 2160, 50, 96}, {3840, 2160, 60, 97}, {4096, 2160, 30, 100}, {4096, 2160, 50, 101},
    {4096, 2160, 60, 102},
};
// Thirty codes. VDBblock may put one more in front, and 31 is the largest length its five-bit
// field can hold, so a longer list would spill into the block's tag bits.
constexpr uint8_t hdmi2p0VicBuff[] = {16, 1,  2,  4,  18, 19, 31, 68, 69, 76, 41,  47,  63,  64,  70,
                                      71, 77, 78, 89, 90, 91, 92, 95, 96, 97, 100, 101, 102, 106, 107};

constexpr SVicFormat hdmi2p1VicData[] = {
    {1920, 1080, 60, 16},   {640, 480, 60, 1},      {720, 480, 60, 2},      {1280, 720, 60, 4},
    {720, 576, 50, 18},     {1280, 720, 50, 19},    {1920, 1080, 50, 31},   {1280, 720, 100, 41},
    {1280, 720, 120, 47},   {1920, 1080, 100, 64},  {1920, 1080, 120, 63},  {2560, 1080, 50, 89},
    {2560, 1080, 60, 90},   {2560, 1080, 100, 91},  {2560, 1080, 120, 92},  {3840, 2160, 30, 95},
    {3840, 2160, 50, 96},   {3840, 2160, 60, 97},   {4096, 2160, 30, 100},  {4096, 2160, 50, 101},
    {4096, 2160, 60, 102},  {3840, 2160, 120, 120}, {4096, 2160, 120, 219}, {5120, 2160, 30, 123},
    {5120, 2160, 50, 125},  {5120, 2160, 60, 126},  {5120, 2160, 120, 193}, {7680, 4320, 30, 196},
    {10240, 4320, 30, 212},
};

// These modes are missing from hdmi2p1VicData on purpose of the lookup in VDBblock: finding no
// match there is what leads to this table.
constexpr SVicFormat hdmi2p1YCBCR420VDBData[] = {
    {7680, 4320, 50, 198},
    {7680, 4320, 60, 199},
    {10240, 4320, 50, 214},
    {10240, 4320, 60, 215},
};

// Every row is wider than 4095 pixels and so cannot be described by the base block's timing
// descriptor; the extension names these modes by VIC as the preferred format.
constexpr SVicFormat priorityData[] = {
    {4096, 2160, 60, 102},  {4096, 2160, 50, 101},  {4096, 2160, 30, 100}, {4096, 2160, 120, 219},
    {5120, 2160, 30, 123},  {5120, 2160, 50, 125},  {5120, 2160, 60, 126}, {5120, 2160, 120, 193},
    {7680, 4320, 60, 199},  {7680, 4320, 50, 198},  {7680, 4320, 30, 196}, {10240, 4320, 60, 215},
    {10240, 4320, 50, 214}, {10240, 4320, 30, 212},
};

struct SClockRow {
    uint16_t width;
    uint16_t height;
    float rate;
    uint32_t mhz;
};
// Clocks in MHz for modes too large for the base block, whose own clock belongs to a smaller
// replacement mode.
constexpr SClockRow pixelClkData[] = {
    {4096, 2160, 60, 594},   {4096, 2160, 50, 594},   {4096, 2160, 30, 297},  {4096, 2160, 120, 1188},
    {5120, 2160, 30, 396},   {5120, 2160, 50, 743},   {5120, 2160, 60, 743},  {5120, 2160, 120, 1485},
    {7680, 4320, 60, 2970},  {7680, 4320, 50, 2376},  {7680, 4320, 30, 1188}, {10240, 4320, 60, 2970},
    {10240, 4320, 50, 2970}, {10240, 4320, 30, 1485},
};

constexpr std::string_view edidDisplayName = "N-";
// In Hz and compared with a strict greater-than, so 4096x2160 at 60 Hz with its 594 MHz stays on
// the lower side.
constexpr uint32_t kHighClock = 600000000U;
// Active width and height have 12 bits each in a detailed timing descriptor.
constexpr int kDescriptorLimit = 4095;

// Returns the first row with this size and a rate within 0.001 Hz, or null.
template <typename Row, std::size_t N>
const Row* findFormat(const Row (&table)[N], int width, int height, float rate)
{
    for (const Row& row : table) {
        if (row.width == width && row.height == height && std::fabs(row.rate - rate) < 0.001F) {
            return &row;
        }
    }
    return nullptr;
}

bool isLarge(int width, int height)
{
    return width > kDescriptorLimit || height > kDescriptorLimit;
}

// Chooses byte 127 so that all 128 bytes add up to 0 modulo 256. A sum ending in 0x34 gives 0xCC;
// the outer mask turns 256 into 0 when the sum is already a multiple of 256.
uint8_t checksum(const uint8_t* block)
{
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i) {
        sum += block[i];
    }
    return static_cast<uint8_t>((256U - (sum & 0xFFU)) & 0xFFU);
}

// Decodes a record for both description types; the type of the freq field selects float or double
// arithmetic. Returns false, with nothing written, if either pointer is null.
template <typename Description>
bool convert(uint8_t productCode, EVideoPortType portType, uint8_t portIndex, uint8_t edidType,
             const tagSVibVideoEDID* record, Description* out)
{
    if (record == nullptr || out == nullptr) {
        return false;
    }
    using Rate = decltype(out->freq);
    out->width = record->width;
    out->height = record->height;
    // Rates are stored in hundredths of a hertz. For the float type 5994 and 2997 become the exact
    // 60/1.001 and 30/1.001, while the double type keeps 59.94 and 29.97.
    if constexpr (std::is_same_v<Rate, float>) {
        if (record->freq == 5994) {
            out->freq = static_cast<float>(60.0 / 1.001);
        } else if (record->freq == 2997) {
            out->freq = static_cast<float>(30.0 / 1.001);
        } else {
            out->freq = static_cast<float>(record->freq) / 100.0F;
        }
    } else {
        out->freq = static_cast<double>(record->freq) / 100.0;
    }

    // Bits 12-13 of the flag tell where the timing comes from and bits 8-10 which formula to use.
    // A flag of 0x1200 is custom, since source 1 wins over the selector; 0x0200 selects the table.
    const unsigned source = (record->flag >> 12) & 0x3;
    const unsigned selector = (record->flag >> 8) & 0x7;
    if (source == 1) {
        out->timingStandard = TimingStandard_Custom;
    } else {
        out->timingStandard = selector == 1   ? TimingStandard_CVT_RB
                              : selector == 2 ? TimingStandard_Table
                                              : TimingStandard_CVT;
    }

    switch (static_cast<uint8_t>(portType)) {
        case 16:
        case 17:
        case 22:
        case 32:
        case 35: out->inputType = InputType_HDMI; break;
        case 42:
        case 178: out->inputType = InputType_HDBaseT; break;
        default: out->inputType = InputType_DP; break;
    }
    const unsigned depth = record->flag & 0x3;
    out->bitWidth = depth == 1 ? BitWidth_30 : depth == 2 ? BitWidth_30_36 : BitWidth_None;
    // Sets all four format bits. The block builders test 0x02 for YCbCr 4:4:4, 0x04 for 4:2:2 and
    // 0x08 for 4:2:0.
    out->colorFormats = 15;
    out->productCode = productCode;
    out->portNibble = portIndex & 0x0F;
    const bool noExtension = (record->flag & (1U << 11)) != 0;
    // The level decides which VIC tables and HDMI blocks the extension uses. Flag bit 11
    // suppresses the extension for the types listed here; any other type gets the base block
    // alone.
    switch (edidType) {
        case 2:
            out->extensionEnable = noExtension ? 0 : 1;
            out->hdmiLevel = 0;
            break;
        case 3:
        case 5:
        case 6:
            out->extensionEnable = noExtension ? 0 : 1;
            out->hdmiLevel = 1;
            break;
        case 4:
            out->extensionEnable = noExtension ? 0 : 1;
            out->hdmiLevel = 2;
            break;
        default:
            out->extensionEnable = 0;
            out->hdmiLevel = 0;
            break;
    }

    // Multi-byte values are little-endian. Vertical front porch and sync take one byte each, the
    // back porches two. For 1080p, porches and sync of 88 + 44 + 148 give hBlank 280, and 4 + 5 +
    // 36 give vBlank 45.
    const uint8_t* d = record->data;
    auto& t = out->blankTiming;
    const uint16_t hFront = static_cast<uint16_t>(d[0] | (d[1] << 8));
    const uint16_t hSync = static_cast<uint16_t>(d[4] | (d[5] << 8));
    const uint16_t hBack = static_cast<uint16_t>(d[10] | (d[11] << 8));
    t.hFrontPorch = hFront;
    t.hSync = hSync;
    t.hBlank = static_cast<uint16_t>(hFront + hSync + hBack);
    t.vFrontPorch = d[2];
    t.vSync = d[6];
    t.vBlank = static_cast<uint16_t>(d[2] + d[6] + (d[12] | (d[13] << 8)));
    t.hPixel = record->width;
    t.vLine = record->height;
    t.freq = out->freq;
    // Total pixels per frame including blanking: (1920 + 280) x (1080 + 45) = 2475000, which at 60
    // Hz makes 148.5 MHz.
    const uint32_t totals =
        static_cast<uint32_t>((uint32_t(record->width) + t.hBlank) * (uint32_t(record->height) + t.vBlank));
    if constexpr (std::is_same_v<Rate, float>) {
        // A float holds 24 significant bits, so clocks between about 134 and 268 MHz land on
        // multiples of 16 Hz.
        t.pixelClk = safeNumeric::truncTo<uint32_t>(out->freq * static_cast<float>(totals));
    } else {
        t.pixelClk = out->freq * static_cast<double>(totals);
    }
    // Bit 0 is the horizontal and bit 1 the vertical polarity, the order writeDescriptor relies on
    // when it shifts both into place.
    t.syncPolarity = static_cast<uint8_t>((d[8] & 1) | ((d[9] & 1) << 1));
    spdlog::debug(
        "{}blankTiming.hPixel is {} blankTiming.hBlank is {} \t\tblankTiming.vLine is {} , blankTiming.vBlank is {} "
        "blankTiming.freq is {}blankTiming.pixelClk is  {}",
        std::is_same_v<Rate, float> ? "qmd_lcd " : "qmd_lcd1 ", t.hPixel, t.hBlank, t.vLine, t.vBlank, t.freq,
        t.pixelClk);
    return true;
}

// Writes an 18-byte detailed timing descriptor. Low bytes come first and the remaining high bits
// share bytes 4, 7 and 11, so width, height and blanking are limited to 12 bits, the horizontal
// porch and sync to 10 and the vertical ones to 6.
void writeDescriptor(const tagSBlankTiming& t, int width, int height, uint8_t* at)
{
    // The clock field is 16 bits in units of 10 kHz: 148.5 MHz is 14850 = 0x3A02, stored as 02 3A,
    // and the field ends at 655.35 MHz.
    const uint32_t tenKhz = t.pixelClk / 10000U;
    at[0] = static_cast<uint8_t>(tenKhz & 0xFF);
    at[1] = static_cast<uint8_t>((tenKhz >> 8) & 0xFF);
    at[2] = static_cast<uint8_t>(width & 0xFF);
    at[3] = static_cast<uint8_t>(t.hBlank & 0xFF);
    // Width 1920 (0x780) with blanking 280 (0x118) gives 0x71 here, after the low bytes 0x80 and
    // 0x18.
    at[4] = static_cast<uint8_t>((((width >> 8) & 0x0F) << 4) | ((t.hBlank >> 8) & 0x0F));
    at[5] = static_cast<uint8_t>(height & 0xFF);
    at[6] = static_cast<uint8_t>(t.vBlank & 0xFF);
    at[7] = static_cast<uint8_t>((((height >> 8) & 0x0F) << 4) | ((t.vBlank >> 8) & 0x0F));
    at[8] = static_cast<uint8_t>(t.hFrontPorch & 0xFF);
    at[9] = static_cast<uint8_t>(t.hSync & 0xFF);
    at[10] = static_cast<uint8_t>(((t.vFrontPorch & 0x0F) << 4) | (t.vSync & 0x0F));
    at[11] = static_cast<uint8_t>((((t.hFrontPorch >> 8) & 0x3) << 6) | (((t.hSync >> 8) & 0x3) << 4) |
                                  (((t.vFrontPorch >> 4) & 0x3) << 2) | ((t.vSync >> 4) & 0x3));
    std::memset(at + 12, 0, 5);
    // 0x18 stands for digital separate sync; with both polarities positive the byte becomes 0x1E.
    at[17] = static_cast<uint8_t>(0x18 | ((t.syncPolarity & 0x3) << 1));
}

}  // namespace

bool VideoProcessorProtocolToEDIDProtocol(uint8_t productCode, EVideoPortType portType, uint8_t portIndex,
                                          uint8_t edidType, const tagSVibVideoEDID* record, tagSEDIDProtocal* out)
{
    return convert(productCode, portType, portIndex, edidType, record, out);
}

bool VideoProcessorProtocolToEDIDProtocol_lcd(uint8_t productCode, EVideoPortType portType, uint8_t portIndex,
                                              uint8_t edidType, const tagSVibVideoEDID* record,
                                              tagSEDIDProtocal_lcd* out)
{
    return convert(productCode, portType, portIndex, edidType, record, out);
}

// Builds the text of the monitor name descriptor, such as "N-HDMI"; a customProductType of 1 drops
// the prefix. The DVI board type overrides the input type.
MonitorName ProductNameBySenderType(ESubBoardID boardType, tagEnumInputType inputType, uint8_t,
                                    uint8_t customProductType)
{
    std::string_view word;
    if (boardType == Board_DVIx4In) {
        word = "DVI";
    } else {
        switch (inputType) {
            case InputType_DVI:
            case InputType_DVI2: word = "DVI"; break;
            case InputType_DP: word = "DP"; break;
            case InputType_HDBaseT: word = "HDBaseT"; break;
            default: word = "HDMI"; break;
        }
    }
    std::string text;
    if (customProductType != 1) {
        text = edidDisplayName;
    }
    text += word;
    MonitorName name;
    name.fill(0x20);
    const std::size_t length = std::min(text.size(), kMonitorNameLength);
    std::memcpy(name.data(), text.data(), length);
    // EDID text ends with a line feed and is padded with spaces; text that fills the whole field
    // has no terminator.
    if (length < kMonitorNameLength) {
        name[length] = 0x0A;
    }
    return name;
}

// Fills the base block except the timing descriptor at bytes 54-71 and the checksum, both of which
// EDIDBaseBlock adds. The description must already hold the final timing, because the range limits
// use its pixel clock.
void Init1p3VersionEdidBaseBlock(uint8_t* out, uint8_t productCode, uint8_t extensionCount, uint8_t,
                                 tagSEDIDProtocal* description, const MonitorName& name)
{
    if (out == nullptr || description == nullptr) {
        return;
    }
    static constexpr uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(out, header, sizeof header);
    // "ZVQ" in the five-bit letter code of the manufacturer field
    out[8] = 0x6A;
    out[9] = 0xD1;
    out[10] = productCode;
    out[11] = 0x00;
    std::memset(out + 12, 0, 5);
    out[17] = 0x1B;
    out[18] = 0x01;
    out[19] = 0x03;
    out[20] = 0x80;
    out[21] = 0x00;
    out[22] = 0x00;
    out[23] = 0x78;
    out[24] = 0x0A;
    static constexpr uint8_t chromaticity[] = {0xC0, 0x01, 0xAF, 0x50, 0x30, 0xB6, 0x23, 0x0D, 0x50, 0x54};
    std::memcpy(out + 25, chromaticity, sizeof chromaticity);
    out[35] = 0x20;
    out[36] = 0x00;
    out[37] = 0x00;
    // A pair of 0x01 bytes marks a standard timing slot as unused; there are eight such slots.
    for (int i = 38; i < 54; ++i) {
        out[i] = 0x01;
    }
    static constexpr uint8_t serial[] = {0x00, 0x00, 0x00, 0xFF, 0x00, '0',  '0',  '0',  0x0A,
                                         0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    std::memcpy(out + 72, serial, sizeof serial);
    static constexpr uint8_t nameHeader[] = {0x00, 0x00, 0x00, 0xFC, 0x00};
    std::memcpy(out + 90, nameHeader, sizeof nameHeader);
    // The name text occupies bytes 95 to 107; the range limits descriptor follows directly at 108.
    std::memcpy(out + 95, name.data(), name.size());
    static constexpr uint8_t range[] = {0x00, 0x00, 0x00, 0xFD, 0x00, 0x17, 0x78, 0x1E, 0xFF};
    std::memcpy(out + 108, range, sizeof range);
    const uint32_t clock = description->blankTiming.pixelClk;
    // The maximum clock is given in 10 MHz steps and rounded up so that the mode itself stays
    // within the limit: 148.5 MHz becomes 15. Values above 255 are held at 255.
    const uint32_t maxClock = clock / 10000000U + (clock % 10000000U != 0 ? 1U : 0U);
    out[117] = static_cast<uint8_t>(std::min<uint32_t>(maxClock, 0xFF));
    out[118] = 0x00;
    out[119] = 0x0A;
    std::memset(out + 120, 0x20, 6);
    out[126] = extensionCount;
}

// Settles the timing, stores it in the description and writes the complete base block.
void EDIDBaseBlock(tagSEDIDProtocal* description, const MonitorName& name, uint8_t* out)
{
    if (description == nullptr || out == nullptr) {
        return;
    }
    int width = description->width;
    int height = description->height;
    float rate = description->freq;
    // A mode beyond 12 bits is replaced by 3840x2160 at 60 Hz in this block only. The description
    // keeps its real width, height and rate, which the extension needs.
    if (isLarge(width, height)) {
        width = 3840;
        height = 2160;
        rate = 60.0F;
    }
    tagSBlankTiming timing = description->blankTiming;
    // A custom timing is used as decoded, unless the mode was replaced above, in which case its
    // porches no longer fit and a new timing is calculated.
    if (description->timingStandard != TimingStandard_Custom || isLarge(description->width, description->height)) {
        timing = tagSBlankTiming{};
        CalculateDetailTiming(width, height, rate, static_cast<uint8_t>(description->timingStandard),
                              description->bitWidth, &timing);
        timing.freq = rate;
    }
    timing.hPixel = static_cast<uint16_t>(width);
    timing.vLine = static_cast<uint16_t>(height);
    // Stored before the next call, which reads the clock from the description.
    description->blankTiming = timing;

    Init1p3VersionEdidBaseBlock(out, description->productCode, description->extensionEnable, description->hdmiLevel,
                                description, name);
    writeDescriptor(timing, width, height, out + 54);
    out[127] = checksum(out);
}

// Writes the video data block, led by the current mode's VIC, and for some fast modes a 4:2:0
// block after it. Returns the bytes written, or 0 for a null pointer. Without a match the list
// starts with VIC 16, 1080p at 60 Hz.
std::size_t VDBblock(int width, int height, float freq, uint32_t pixelClock, uint8_t hdmiLevel, uint8_t colorFormats,
                     uint8_t* at)
{
    if (at == nullptr) {
        return 0;
    }
    const SVicFormat* match = nullptr;
    if ((colorFormats & 7) != 0 && pixelClock > kHighClock) {
        match = findFormat(hdmi2p1VicData, width, height, freq);
    } else if (hdmiLevel >= 1) {
        match = findFormat(hdmi2p0VicData, width, height, freq);
    } else {
        match = findFormat(hdmi1p4VicData, width, height, freq);
    }
    const uint8_t firstVic = match != nullptr ? match->vic : 16;
    std::size_t n = 1;
    // For codes 1 to 64 the top bit marks the native format, so 16 becomes 0x90. Higher codes need
    // all eight bits and are stored plain: 97 is 0x61.
    at[n++] = static_cast<uint8_t>(firstVic >= 1 && firstVic <= 64 ? firstVic | 0x80 : firstVic);
    const uint8_t* list = hdmiLevel >= 1 ? hdmi2p0VicBuff : hdmi1p4VicBuff;
    const std::size_t count = hdmiLevel >= 1 ? std::size(hdmi2p0VicBuff) : std::size(hdmi1p4VicBuff);
    for (std::size_t i = 0; i < count; ++i) {
        // The leading code is skipped here so that it is not listed twice.
        if (list[i] != firstVic) {
            at[n++] = list[i];
        }
    }
    // Written last because the length is known only now. The upper three bits hold tag 2 and the
    // lower five the number of codes: seven codes give 0x47.
    at[0] = static_cast<uint8_t>(0x40 | (n - 1));

    if (hdmiLevel == 2 && (colorFormats & 0x08) != 0 && pixelClock > kHighClock) {
        // With a match, bit 0 of the capability map says that the first code in the video block
        // also supports 4:2:0, which depends on the match having been placed first. Otherwise a
        // separate block names a mode offered in 4:2:0 only, for example VIC 199 for 7680x4320 at
        // 60 Hz.
        if (match != nullptr) {
            static constexpr uint8_t capabilityMap[] = {0xE5, 0x0F, 0x01, 0x00, 0x00, 0x00};
            std::memcpy(at + n, capabilityMap, sizeof capabilityMap);
            n += sizeof capabilityMap;
        } else {
            uint8_t vic = 198;
            for (const SVicFormat& row : hdmi2p1YCBCR420VDBData) {
                if (row.width == width && row.height == height && row.rate == freq) {
                    vic = row.vic;
                    break;
                }
            }
            at[n++] = 0xE2;
            at[n++] = 0x0E;
            at[n++] = vic;
        }
    }
    return n;
}

// Writes the HDMI vendor block and returns its size including the header byte. The header holds
// tag 3 and the payload length, so 0x6D goes with 14 bytes and 0x6A with 11; the two must change
// together.
std::size_t VSDBblock(uint8_t* at, uint8_t portNibble, uint8_t bitWidth, uint8_t colorFormats, uint8_t hdmiLevel,
                      uint32_t pixelClock, bool simpleEdid)
{
    if (at == nullptr) {
        return 0;
    }
    at[1] = 0x03;
    at[2] = 0x0C;
    at[3] = 0x00;
    // The port number becomes the first digit of the CEC physical address: port 2 gives 2.0.0.0.
    at[4] = static_cast<uint8_t>(portNibble << 4);
    at[5] = 0x00;
    const bool deep = bitWidth == BitWidth_30 || bitWidth == BitWidth_30_36;
    uint8_t deepColour = bitWidth == BitWidth_30_36 ? 0x30 : bitWidth == BitWidth_30 ? 0x10 : 0x00;
    if (deep && (colorFormats & 0x02) != 0) {
        // Deep colour in YCbCr 4:4:4 is announced only when both a deep bit width and that format
        // are present, giving 0x38 for 30 and 36 bits.
        deepColour |= 0x08;
    }
    at[6] = deepColour;
    if (hdmiLevel >= 1) {
        // The maximum TMDS clock is in 5 MHz steps, so 0x78 means 600 MHz.
        at[7] = 0x78;
        at[8] = 0x20;
        at[9] = 0x00;
        if (!simpleEdid) {
            at[10] = 0x60;
            at[11] = 0x01;
            at[12] = 0x02;
            at[13] = 0x03;
            at[0] = 0x6D;
            return 14;
        }
        at[10] = 0x00;
        at[0] = 0x6A;
        return 11;
    }
    // Deep colour uses the fixed 165 MHz (33 x 5). Otherwise the mode's clock is rounded up: 148.5
    // MHz becomes 30, or 150 MHz, with a ceiling of 255.
    at[7] = deep ? 0x21
                 : static_cast<uint8_t>(std::min<uint32_t>(pixelClock / 5000000U + (pixelClock % 5000000U != 0), 0xFF));
    at[8] = 0x00;
    at[9] = 0x00;
    at[10] = 0x00;
    at[0] = 0x6A;
    return 11;
}

// Writes the second 128 bytes of out, and for level 1 and above needs the base block already in
// the first 128. The offset n grows block by block; at its largest it is 90, so the closing
// 18-byte timing ends well before the checksum at 127.
bool EDIDExtendBlock(int width, int height, float freq, uint8_t portNibble, tagEnumInputType, tagEnumBitWidth bitWidth,
                     uint8_t colorFormats, uint8_t hdmiLevel, uint32_t pixelClock, uint8_t* out, bool simpleEdid)
{
    if (out == nullptr) {
        return false;
    }
    uint8_t* block = out + 128;
    std::memset(block, 0, 128);
    uint32_t clock = pixelClock;
    // The clock passed in for a large mode is that of the 3840x2160 replacement, so the real one
    // is looked up, or calculated if the mode is not in the table.
    if (isLarge(width, height)) {
        const SClockRow* row = findFormat(pixelClkData, width, height, freq);
        if (row != nullptr) {
            // Unsigned arithmetic is needed: 2970 MHz is 2970000000 Hz, which fits 32 bits
            // unsigned but not signed.
            clock = row->mhz * 1000000U;
        } else {
            tagSBlankTiming reduced;
            CalCVTtiming(width, height, freq, 0, 1, 0, &reduced);
            clock = reduced.pixelClk;
        }
    }
    block[0] = 0x02;
    block[1] = 0x03;
    // 0x20 and 0x10 announce YCbCr 4:4:4 and 4:2:2, and the low digit counts one native detailed
    // timing. With all formats set the byte is 0xF1.
    block[3] = static_cast<uint8_t>(0xC0 | ((colorFormats & 0x02) != 0 ? 0x20 : 0) |
                                    ((colorFormats & 0x04) != 0 ? 0x10 : 0) | 0x01);
    std::size_t n = 4;
    if (!simpleEdid) {
        n += VDBblock(width, height, freq, clock, hdmiLevel, colorFormats, block + n);
    }
    static constexpr uint8_t audio[] = {0x23, 0x09, 0x06, 0x01};
    std::memcpy(block + n, audio, sizeof audio);
    n += sizeof audio;
    if (const SVicFormat* preferred = findFormat(priorityData, width, height, freq); preferred != nullptr) {
        block[n++] = 0xE2;
        block[n++] = 0x0D;
        block[n++] = preferred->vic;
    }
    n += VSDBblock(block + n, portNibble, static_cast<uint8_t>(bitWidth), colorFormats, hdmiLevel, clock, simpleEdid);
    if (hdmiLevel >= 1) {
        // The HDMI Forum vendor block follows the HDMI one. Its payload is 7 bytes, or 10 when the
        // clock needs the fixed rate link fields.
        uint8_t* forum = block + n;
        forum[1] = 0xD8;
        forum[2] = 0x5D;
        forum[3] = 0xC4;
        forum[4] = 0x01;
        forum[5] = 0x78;
        forum[6] = 0xC8;
        forum[7] = bitWidth == BitWidth_30_36 && (colorFormats & 0x08) != 0 ? 0x03 : 0x00;
        if (hdmiLevel == 2 && clock > kHighClock) {
            forum[0] = 0x6A;
            // The link rate sits in the upper four bits, so adding it leaves the 4:2:0 deep colour
            // bits alone: 0x03 becomes 0x63.
            forum[7] = static_cast<uint8_t>(forum[7] + 0x60);
            forum[8] = 0x00;
            forum[9] = 0x18;
            forum[10] = 0x78;
            n += 11;
        } else {
            forum[0] = 0x67;
            n += 8;
        }
        static constexpr uint8_t extended[] = {0xE3, 0x06, 0x0F, 0x01, 0xE3, 0x05, 0xFF, 0x80,
                                               0xE3, 0x0E, 0xFF, 0x80, 0xE3, 0x0F, 0xFF, 0x80};
        std::memcpy(block + n, extended, sizeof extended);
        n += sizeof extended;
        // Byte 2 is the offset of the first detailed timing, so it can be set only after the last
        // data block. The timing itself is repeated from bytes 54-71 of the base block.
        block[2] = static_cast<uint8_t>(n);
        std::memcpy(block + n, out + 54, 18);
    } else {
        // Level 0 closes with a fixed timing instead of the one from the base block.
        block[2] = static_cast<uint8_t>(n);
        static constexpr uint8_t wuxga[] = {0x28, 0x3C, 0x80, 0xA0, 0x70, 0xB0, 0x23, 0x40, 0x30,
                                            0x20, 0x36, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A};
        std::memcpy(block + n, wuxga, sizeof wuxga);
    }
    block[127] = checksum(block);
    return true;
}

// Clears the whole buffer, then writes the base block and, if enabled, the extension. The
// extension receives the real size and rate along with the clock that EDIDBaseBlock has just
// stored.
void Edid1p3Standard(tagSEDIDProtocal* description, const MonitorName& name, uint8_t* out, bool simpleEdid)
{
    if (description == nullptr || out == nullptr) {
        return;
    }
    std::memset(out, 0, kEdidLength);
    EDIDBaseBlock(description, name, out);
    if (description->extensionEnable != 0) {
        EDIDExtendBlock(description->width, description->height, description->freq, description->portNibble,
                        description->inputType, description->bitWidth, description->colorFormats,
                        description->hdmiLevel, description->blankTiming.pixelClk, out, simpleEdid);
    }
}

// Entry point for one port. Returns false if the record or the output is null; out must have room
// for kEdidLength bytes.
bool CalEDID(ESubBoardID boardType, EVideoPortType portType, uint8_t portIndex, uint8_t edidType,
             const tagSVibVideoEDID* record, uint8_t* out, uint8_t customProductType, bool simpleEdid)
{
    if (record == nullptr || out == nullptr) {
        return false;
    }
    // Source 2 means that the record's data is itself an EDID; it is copied unchanged, checksums
    // included, and the other arguments have no effect.
    if (((record->flag >> 12) & 0x3) == 2) {
        std::memcpy(out, record->data, kEdidLength);
        return true;
    }
    tagSEDIDProtocal description;
    // The result needs no check, as the only failure is a null pointer and both are known to be
    // set here.
    VideoProcessorProtocolToEDIDProtocol(35, portType, portIndex, edidType, record, &description);
    const MonitorName name = ProductNameBySenderType(boardType, description.inputType, 0, customProductType);
    Edid1p3Standard(&description, name, out, simpleEdid);
    return true;
}
