/*
 * Turns a screen's stored HDR and precise colour settings into what a colour conversion for the
 * sender needs, and packs the finished 3x3 matrix into bytes. The target step picks a colour space
 * and an EOTF number; the row it reports is then an input to the step that picks the screen's own
 * primaries, so the target has to be settled first. The EOTF number likewise decides whether a
 * brightness step is looked up. Settings are read afresh as copies on each call, and failure is
 * reported by a false return or by an output left as it was.
 */
#include "module/og/color/CPreciseColorManagement.h"

#include "core/edid/SafeNumeric.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace {

// The values are matched by position, so this order must stay in step with the members of the
// target type.
tagSSenderTargetCordinate toTarget(const tagSOGCustomOutputColorSpace& c)
{
    return {c.redX, c.redY, c.greenX, c.greenY, c.blueX, c.blueY, c.whiteX, c.whiteY};
}

// Translates the colour space number reported by the source into a row of kTargetColorSpaces; 5
// becomes row 2, for instance. Numbers without a case share row 7, the BT.2020 row, so an unknown
// source still gets a valid target.
uint8_t hdrRowOfSourceColorSpace(uint8_t colorSpace)
{
    switch (colorSpace) {
        case 2: return 5;
        case 3: return 6;
        case 4: return 7;
        case 5: return 2;
        case 6: return 9;
        case 7: return 8;
        default: return 7;
    }
}

// Both HDR families share rows: modes 3 and 6 (DCI-P3) give 8, 4 and 7 (BT.709) give 6. The
// BT.2020 modes 2 and 5 fall to the default 7, as does any other mode.
uint8_t hdrRowOfMode(uint8_t mode)
{
    switch (mode) {
        case 3:
        case 6: return 8;
        case 4:
        case 7: return 6;
        default: return 7;
    }
}

}  // namespace

tagSSenderColorCordinate toColorCordinate(const tagSOGScreenCustomLxy& s)
{
    return {{s.redL, s.redX, s.redY},
            {s.greenL, s.greenX, s.greenY},
            {s.blueL, s.blueX, s.blueY},
            {s.whiteL, s.whiteX, s.whiteY}};
}

// Shares ownership of the screen, so it stays alive as long as this object. Either argument may be
// empty: the methods check the screen, and an empty lookup counts as a failed one.
CPreciseColorManagement::CPreciseColorManagement(std::shared_ptr<COutputGroup> screen, SourceHdrLookup sourceHdr)
    : m_screen(std::move(screen)), m_sourceHdr(std::move(sourceHdr))
{
}

// Outputs are valid only on true. A failed source lookup writes none of them, while a mode that
// names no colour space leaves the target alone but has already zeroed the other two.
bool CPreciseColorManagement::confirmTargetCordinateAndGamma(uint8_t bHDREnable, tagSSenderTargetCordinate* target,
                                                             uint8_t* EOTFRange, uint8_t* HDRColorSpace)
{
    if (!m_screen || target == nullptr || EOTFRange == nullptr || HDRColorSpace == nullptr) {
        return false;
    }
    // The first layer stands for the whole screen, and without a layer the call fails even when
    // HDR is off. The list is held in a local because the reference to its first entry is used
    // below.
    const auto layers = m_screen->getLayer()->getValidLayersToFpga();
    if (layers.empty()) {
        return false;
    }
    const tagSOGLayerVideo& layer = layers.front().OGLayerVideo;
    const uint16_t slot = layer.boardSlot;
    const uint8_t boardType = layer.boardType;
    const uint8_t port = layer.videoIdx;
    COutputGroupColor* color = m_screen->getColor();
    const tagSOGHDR hdr = color->GetOGHdr();
    const tagSOGPreciseColorManagement record = color->GetOGpreciseColorManagement();

    if (bHDREnable == 1) {
        uint8_t row = 0;
        // Mode 1 passes the source's EOTF number through unchanged; the other modes derive it from
        // the setting alone. Mode 6, for example, gives EOTF 3 and row 8.
        if (hdr.mode == 1) {
            uint8_t eotf = 0;
            uint8_t colorSpace = 0;
            if (!m_sourceHdr || !m_sourceHdr(slot, boardType, port, eotf, colorSpace)) {
                spdlog::error("confirmTargetCordinateAndGamma: no HDR information of slot {} type {} port {}", slot,
                              boardType, port);
                return false;
            }
            *EOTFRange = eotf;
            row = hdrRowOfSourceColorSpace(colorSpace);
        } else {
            *EOTFRange = hdr.mode >= 2 && hdr.mode <= 4 ? 2 : hdr.mode >= 5 && hdr.mode <= 7 ? 3 : 0;
            row = hdrRowOfMode(hdr.mode);
        }
        *target = kTargetColorSpaces[row];
        *HDRColorSpace = row;
        return true;
    }

    *EOTFRange = 0;
    *HDRColorSpace = 0;
    const uint8_t mode = record.outputColorSpaceMode;
    if (mode == 15) {
        *target = toTarget(record.customOutputColorSpace);
        return true;
    }
    // The mode is itself the row number here, so kTargetColorSpaces must reach at least index 10.
    if (mode >= 1 && mode <= 10) {
        *target = kTargetColorSpaces[mode];
        return true;
    }
    // 0 is "none"; 11 to 14 and above 15 name no colour space.
    return false;
}

// HDRColorSpace is the row chosen by confirmTargetCordinateAndGamma; it matters only for a screen
// without calibration data. On false the output is untouched.
bool CPreciseColorManagement::confirmScreenColorCordinate(uint8_t bHDREnable, tagSSenderColorCordinate* screen,
                                                          uint8_t HDRColorSpace)
{
    if (!m_screen || screen == nullptr) {
        return false;
    }
    const tagSOGPreciseColorManagement record = m_screen->getColor()->GetOGpreciseColorManagement();
    switch (record.afterCaliMode) {
        case 2:
            // The stored byte can hold up to 255, so it is checked against the table before it is
            // used as an index.
            if (record.afterCaliColorSpace >= kScreenColorSpaces.size()) {
                return false;
            }
            *screen = kScreenColorSpaces[record.afterCaliColorSpace];
            break;
        case 1: *screen = toColorCordinate(record.afterCaliScreen); break;
        case 0:
            // A screen without calibration data that shows BT.2020 content is taken as DCI-P3.
            if (bHDREnable == 1 && HDRColorSpace == 7) {
                *screen = kScreenColorSpaces[0];
                break;
            }
            return false;
        default:
            // No such mode: without primaries the conversion would not be finite.
            return false;
    }
    spdlog::debug(
        "confirmScreenColorCordinate screen redl={}, redx={}, redy={}, greenl={}, greenx={}, greeny={}, bluel={}, "
        "bluex={}, bluey={}, whitel={}, whitex={}, whitey={}",
        screen->red.L, screen->red.x, screen->red.y, screen->green.L, screen->green.x, screen->green.y, screen->blue.L,
        screen->blue.x, screen->blue.y, screen->white.L, screen->white.x, screen->white.y);
    return true;
}

// The coordinates are copied out even when the result is false; true means that both the before
// and the after calibration modes are set, so callers must go by the return value.
bool CPreciseColorManagement::getScreenColorCordinateBeforeCali(tagSSenderColorCordinate* screen)
{
    if (screen == nullptr || !m_screen) {
        return false;
    }
    const tagSOGPreciseColorManagement record = m_screen->getColor()->GetOGpreciseColorManagement();
    *screen = toColorCordinate(record.beforeCaliScreen);
    return record.afterCaliMode != 0 && record.beforeCaliMode != 0;
}

// Scales the screen's full brightness by its brightness setting and finds the matching step. Any
// EOTF other than 3 gives 255. Missing coefficients, a non-finite sum or a brightness above the
// last step leave *index as it was, so the caller must initialise it.
void CPreciseColorManagement::confirmScreenBriListIndex(uint8_t EOTFRange, uint8_t* index, const float* coefficients)
{
    if (index == nullptr) {
        return;
    }
    if (!m_screen || EOTFRange != 3) {
        *index = 255;
        return;
    }
    COutputGroupColor* color = m_screen->getColor();
    const tagSOGPreciseColorManagement record = color->GetOGpreciseColorManagement();
    uint16_t bright = 0;
    switch (record.afterCaliMode) {
        case 0: bright = 1000; break;
        case 2: bright = record.afterCaliBright; break;
        case 1: {
            const float rl = record.afterCaliScreen.redL;
            const float gl = record.afterCaliScreen.greenL;
            const float bl = record.afterCaliScreen.blueL;
            spdlog::info("confirmScreenBriListIndex rl = {},gl = {},bl = {}", rl, gl, bl);
            if (coefficients == nullptr) {
                return;
            }
            // Each pass adds one matrix column weighted by the three luminances and drops the
            // fraction of the running sum. Columns worth 100.6, 200.6 and 50.6 give 100, 300 and
            // then 350, not the 351 that a single truncation at the end would give.
            float acc = 0.0F;
            for (int j = 0; j < 3; ++j) {
                acc = std::trunc(((rl * coefficients[j] + gl * coefficients[3 + j]) + bl * coefficients[6 + j]) + acc);
            }
            if (!std::isfinite(acc)) {
                spdlog::error("confirmScreenBriListIndex: non-finite screen brightness {}, index {} kept", acc, *index);
                return;
            }
            bright = safeNumeric::truncTo<uint16_t>(acc);
            break;
        }
        default: bright = 0; break;
    }
    spdlog::info("confirmScreenBriListIndex screenBright = {}", bright);
    const uint16_t screenBrightness = color->GetOGBright();
    // The setting counts 10000 as full, so 5000 on a 1000 screen gives 500. The divisor is a
    // double because integer division would turn every setting below 10000 into 0.
    const auto scaled = static_cast<uint32_t>(std::trunc(screenBrightness / 10000.0 * bright));
    spdlog::info("confirmScreenBriListIndex OGBright.brightness = {},screenBright = {}", screenBrightness, scaled);
    // Takes the first step that is not below the value, an exact match included; this is the
    // nearest one only while the table is in ascending order.
    const auto step =
        std::find_if(kBrightnessSteps.begin(), kBrightnessSteps.end(), [scaled](uint16_t s) { return scaled <= s; });
    if (step != kBrightnessSteps.end()) {
        *index = static_cast<uint8_t>(step - kBrightnessSteps.begin());
    }
}

// Writes nine big-endian 16-bit values: the diagonal in bytes 0 to 5, the other six in bytes 6 to
// 17. Byte 18 collects one sign bit for each off-diagonal value; bits are only ORed in, so it must
// be zero on entry.
void CPreciseColorManagement::TransFormRGBCoefComplementForFpga(tagSRGBComplement* out, const float* coefficients)
{
    if (out == nullptr || coefficients == nullptr) {
        return;
    }
    static constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float* c = coefficients;
    // One bad coefficient replaces the whole matrix, since a mix of real and substituted entries
    // would be no meaningful conversion.
    if (!std::all_of(c, c + 9, [](float v) { return std::isfinite(v); })) {
        spdlog::error(
            "TransFormRGBCoefComplementForFpga: non-finite coefficients {} {} {} / {} {} {} / {} {} {}, "
            "identity sent instead",
            c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
        c = kIdentity;
    }
    const auto put = [out](std::size_t offset, uint16_t value) {
        out->bytes[offset] = static_cast<uint8_t>(value >> 8);
        out->bytes[offset + 1] = static_cast<uint8_t>(value & 0xFF);
    };
    // Fixed point with 14 fractional bits: 1.0 becomes 16384 (0x4000). Sixteen bits hold
    // magnitudes below 4.0 only.
    const auto magnitude = [](float v) {
        return static_cast<uint16_t>(safeNumeric::truncTo<uint32_t>(std::fabs(v * 16384.0F)) & 0xFFFF);
    };
    put(0, magnitude(c[0]));
    put(2, magnitude(c[4]));
    put(4, magnitude(c[8]));
    static constexpr std::array<int, 6> offDiagonal{1, 2, 3, 5, 6, 7};  // [0][1] [0][2] [1][0] [1][2] [2][0] [2][1]
    for (std::size_t k = 0; k < offDiagonal.size(); ++k) {
        const float v = c[offDiagonal[k]];
        uint16_t value = magnitude(v);
        // Negative values go out as two's complement with their sign bit set: -0.5 has magnitude
        // 0x2000 and is sent as 0xE000. Values from -0.0001 up to 0 count as rounding noise and
        // keep their tiny magnitude without a sign.
        if (static_cast<double>(v) < -0.0001) {
            value = static_cast<uint16_t>(0x10000U - value);
            out->bytes[18] = static_cast<uint8_t>(out->bytes[18] | (1U << k));
        }
        put(6 + 2 * k, value);
    }
}

void printfOGPreciseColorManagement(tagSOGPreciseColorManagement r)
{
    const auto& o = r.customOutputColorSpace;
    const auto& b = r.beforeCaliScreen;
    const auto& a = r.afterCaliScreen;
    const auto& t = r.target;
    // Placeholders and arguments pair up by position, so a new field must be added at the same
    // place in both.
    const std::string text = fmt::format(
        "OGPreciseColorManagement:\nenable: {}\nOutput: mode={}, rcvFrame={}, R({},{}), G({},{}), B({},{}), "
        "W({},{})\nBeforeCali: mode={}, R(L{},x{},y{}), G(L{},x{},y{}), B(L{},x{},y{}), W(L{},x{},y{})\n"
        "AfterCali: mode={}, colorSpace={}, bright={}, R(L{},x{},y{}), G(L{},x{},y{}), B(L{},x{},y{}), "
        "W(L{},x{},y{})\nTarget: mode={}, R({},{}), G({},{}), B({},{}), W({},{})",
        r.enable, r.outputColorSpaceMode, r.rcvFrame, o.redX, o.redY, o.greenX, o.greenY, o.blueX, o.blueY, o.whiteX,
        o.whiteY, r.beforeCaliMode, b.redL, b.redX, b.redY, b.greenL, b.greenX, b.greenY, b.blueL, b.blueX, b.blueY,
        b.whiteL, b.whiteX, b.whiteY, r.afterCaliMode, r.afterCaliColorSpace, r.afterCaliBright, a.redL, a.redX, a.redY,
        a.greenL, a.greenX, a.greenY, a.blueL, a.blueX, a.blueY, a.whiteL, a.whiteX, a.whiteY, r.targetMode, t.redX,
        t.redY, t.greenX, t.greenY, t.blueX, t.blueY, t.whiteX, t.whiteY);
    // The finished text is passed as an argument, not as the format string, so it is not parsed
    // for placeholders again.
    spdlog::info("{}", text);
}
