#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>

// Two colour coordinates or luminances count as the same setting when they differ by at most this
// much: a value that went through a host's float text and back must not make a preset look
// changed. A NaN equals nothing.
constexpr float kColorFloatTolerance = 0.0001F;
inline bool colorFloatEqual(float a, float b)
{
    return std::fabs(a - b) <= kColorFloatTolerance;
}

// L, x, y of red, green, blue and white.
struct tagSOGScreenCustomLxy {
    float redL = 0, redX = 0, redY = 0;
    float greenL = 0, greenX = 0, greenY = 0;
    float blueL = 0, blueX = 0, blueY = 0;
    float whiteL = 0, whiteX = 0, whiteY = 0;
};
inline bool operator==(const tagSOGScreenCustomLxy& a, const tagSOGScreenCustomLxy& b)
{
    return colorFloatEqual(a.redL, b.redL) && colorFloatEqual(a.redX, b.redX) && colorFloatEqual(a.redY, b.redY) &&
           colorFloatEqual(a.greenL, b.greenL) && colorFloatEqual(a.greenX, b.greenX) &&
           colorFloatEqual(a.greenY, b.greenY) && colorFloatEqual(a.blueL, b.blueL) &&
           colorFloatEqual(a.blueX, b.blueX) && colorFloatEqual(a.blueY, b.blueY) &&
           colorFloatEqual(a.whiteL, b.whiteL) && colorFloatEqual(a.whiteX, b.whiteX) &&
           colorFloatEqual(a.whiteY, b.whiteY);
}
using tagSOGBeforeCaliScreenCustomLxy = tagSOGScreenCustomLxy;
using tagSOGAfterCaliScreenCustomLxy = tagSOGScreenCustomLxy;

// x, y of red, green, blue and white.
struct tagSOGCustomOutputColorSpace {
    float redX = 0, redY = 0;
    float greenX = 0, greenY = 0;
    float blueX = 0, blueY = 0;
    float whiteX = 0, whiteY = 0;
};
inline bool operator==(const tagSOGCustomOutputColorSpace& a, const tagSOGCustomOutputColorSpace& b)
{
    return colorFloatEqual(a.redX, b.redX) && colorFloatEqual(a.redY, b.redY) && colorFloatEqual(a.greenX, b.greenX) &&
           colorFloatEqual(a.greenY, b.greenY) && colorFloatEqual(a.blueX, b.blueX) &&
           colorFloatEqual(a.blueY, b.blueY) && colorFloatEqual(a.whiteX, b.whiteX) &&
           colorFloatEqual(a.whiteY, b.whiteY);
}

// What the host set for a screen's precise colour management.
struct tagSOGPreciseColorManagement {
    uint8_t enable = 0;
    // 0 none, 1-10 a standard colour space, 15 custom
    uint8_t outputColorSpaceMode = 0;
    uint8_t rcvFrame = 0;
    tagSOGCustomOutputColorSpace customOutputColorSpace;
    uint8_t beforeCaliMode = 0;
    tagSOGBeforeCaliScreenCustomLxy beforeCaliScreen;
    // 0 none, 1 measured values, 2 a standard colour space
    uint8_t afterCaliMode = 0;
    uint8_t afterCaliColorSpace = 0;
    uint16_t afterCaliBright = 0;
    tagSOGAfterCaliScreenCustomLxy afterCaliScreen;
    uint8_t targetMode = 0;
    tagSOGCustomOutputColorSpace target;
};
// Every member in order; the coordinates with the colour tolerance.
inline bool operator==(const tagSOGPreciseColorManagement& a, const tagSOGPreciseColorManagement& b)
{
    return a.enable == b.enable && a.outputColorSpaceMode == b.outputColorSpaceMode && a.rcvFrame == b.rcvFrame &&
           a.customOutputColorSpace == b.customOutputColorSpace && a.beforeCaliMode == b.beforeCaliMode &&
           a.beforeCaliScreen == b.beforeCaliScreen && a.afterCaliMode == b.afterCaliMode &&
           a.afterCaliColorSpace == b.afterCaliColorSpace && a.afterCaliBright == b.afterCaliBright &&
           a.afterCaliScreen == b.afterCaliScreen && a.targetMode == b.targetMode && a.target == b.target;
}

// A screen's colour temperature: the flag byte (bit 0 colour temperature on, bit 1 better grey,
// bit 2 automatic brightness on), the temperature in kelvin and the red, green and blue gains
// (10000 = 100 %).
struct tagSOGColorTemperature {
    uint8_t flag = 0;
    uint16_t colorTemp = 0;
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;

    static constexpr uint8_t kEnable = 0x01;
    static constexpr uint8_t kBetterGray = 0x02;
    static constexpr uint8_t kAutoBright = 0x04;

    // The flag byte and the four values little-endian, as the frame builders and the answers take
    // them.
    std::array<uint8_t, 9> toBytes() const
    {
        return {flag,
                static_cast<uint8_t>(colorTemp),
                static_cast<uint8_t>(colorTemp >> 8),
                static_cast<uint8_t>(red),
                static_cast<uint8_t>(red >> 8),
                static_cast<uint8_t>(green),
                static_cast<uint8_t>(green >> 8),
                static_cast<uint8_t>(blue),
                static_cast<uint8_t>(blue >> 8)};
    }
    bool operator==(const tagSOGColorTemperature&) const = default;
};

// A screen's colour adjustment: hue, saturation, brightness compensation, contrast and a fifth word
// that only a whole-record set writes.
struct tagSOGColorAdjust {
    int16_t hue = 0;
    uint16_t saturation = 0;
    int16_t brightCompensation = 0;
    uint16_t contrast = 0;
    uint16_t reserved = 0;

    // The five values little-endian.
    std::array<uint8_t, 10> toBytes() const
    {
        const auto h = static_cast<uint16_t>(hue);
        const auto c = static_cast<uint16_t>(brightCompensation);
        return {static_cast<uint8_t>(h),          static_cast<uint8_t>(h >> 8),
                static_cast<uint8_t>(saturation), static_cast<uint8_t>(saturation >> 8),
                static_cast<uint8_t>(c),          static_cast<uint8_t>(c >> 8),
                static_cast<uint8_t>(contrast),   static_cast<uint8_t>(contrast >> 8),
                static_cast<uint8_t>(reserved),   static_cast<uint8_t>(reserved >> 8)};
    }
    bool operator==(const tagSOGColorAdjust&) const = default;
};

// The values one image-quality mode keeps.
struct tagSOGImageQualityModeParam {
    uint16_t bright = 0;
    int32_t colorTempEnable = 0;
    uint16_t colorTemp = 0;
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
    int16_t hue = 0;
    uint16_t saturation = 0;
    int16_t brightCompensation = 0;
    uint16_t contrast = 0;
    bool operator==(const tagSOGImageQualityModeParam&) const = default;
};

// The current image-quality mode (0 standard, 1 eye care, 2 document, 3 video, 4 meeting) and the
// values each mode keeps.
struct tagSOGImageQualityMode {
    static constexpr uint8_t kModeCount = 5;
    uint8_t mode = 0;
    std::array<tagSOGImageQualityModeParam, kModeCount> params{};
};

// A screen's HDR setting and the input port whose HDR information it follows.
struct tagSOGHDR {
    // 0 off, 1 follow the input, 2-4 ST 2084 with BT.2020, DCI-P3 or BT.709,
    // 5-7 HLG with the same three
    uint8_t mode = 0;
    uint8_t dynamicCalibration = 0;
    uint16_t sourceSlot = 0;
    uint8_t sourceBoardType = 0;
    uint8_t boardIndex = 0;
    uint8_t videoType = 0;
    uint8_t videoIndex = 0;
    bool operator==(const tagSOGHDR&) const = default;
};

// The HDR source port a command names.
struct tagSSetOGHDRBoardInfo {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIndex = 0;
    uint8_t videoType = 0;
    uint8_t videoIndex = 0;
};

// The automatic brightness the back board measures: on or off and its level 0..255.
struct tagSOGAutoBright {
    uint8_t bEnable = 0;
    uint8_t brightness = 0;
    bool operator==(const tagSOGAutoBright&) const = default;
};

// Which colour answer a change is pushed as.
enum EAnsHeaderType : uint16_t {
    AnsHeader_OGColorAndBright = 0x3D,
    AnsHeader_OGPreciseColor = 0x3E,
    AnsHeader_OGHdr = 0x3F,
};

class COutputGroup;
struct tagSInterface;

// Brightness and colour settings of one screen, kept in ogColor.json in the screen folder. The
// setters compare, store and report a change and do nothing else; the command handlers send, push
// and save (paramChangeNotify). No lock of its own beyond the one that keeps a record whole for
// the frame builders and answers reading it on other threads.
class COutputGroupColor : public IBaseStoreParam {
public:
    static constexpr uint16_t kMinMaxFrameRate = 2398;   // 23.98 Hz
    static constexpr uint16_t kMaxMaxFrameRate = 24000;  // 240 Hz
    static constexpr uint16_t kDefaultMaxFrameRate = 6000;
    static constexpr uint8_t kModeCount = tagSOGImageQualityMode::kModeCount;

    explicit COutputGroupColor(COutputGroup* screen);

    // The defaults of a new or reset screen (the HDR source port and flag bits 2-7 stay).
    void init();
    // The parameter set `mode` starts with; mode must be below 5.
    static tagSOGImageQualityModeParam defaultModeParam(uint8_t mode);
    static tagSOGPreciseColorManagement defaultPreciseColorManagement();

    uint16_t GetOGBright() const;
    uint16_t GetOGBrightNits() const;
    tagSOGColorTemperature GetOGColorTemperature() const;
    tagSOGColorAdjust GetOGColorAdjust() const;
    tagSOGImageQualityMode GetOGImageQualityMode() const;
    tagSOGHDR GetOGHdr() const;
    tagSOGPreciseColorManagement GetOGpreciseColorManagement() const;
    uint8_t GetOGBitWidth() const;
    uint16_t GetOGMaxFrameRate() const;
    tagSOGAutoBright GetOGAutoBright() const;

    bool SetOGBright(uint16_t bright);
    // Bit 0 of the value into flag bit 0 (1, 2) or 2; true when the value differs from the stored
    // bit, so any value but 0 and 1 counts as a change every time.
    bool EnableOGColorTemperature(int enable);
    bool SetOGBetterGray(uint8_t flag);
    bool SetOGAutoBrightEnable(uint8_t enable);
    bool SetOGColorTemperature(uint16_t colorTemp);
    bool SetOGR(uint16_t red);
    bool SetOGG(uint16_t green);
    bool SetOGB(uint16_t blue);
    bool SetOGHue(int16_t hue);
    bool SetOGSaturation(uint16_t saturation);
    bool SetOGBrightCompensation(int16_t compensation);
    bool SetOGContrast(uint16_t contrast);
    // The current mode only; false for a mode above 4 or the current one.
    bool SetOGImageQualityMode(uint8_t mode);
    // Keeps the current values in the old mode's set and takes the new mode's.
    bool ChangeOGImageQualityMode(uint8_t mode);
    // The defaults of `mode` into its set and the current values; false unless it is current.
    bool ResetCurrOGImageQualityModeParam(uint8_t mode);
    bool SetOGHDRMode(uint8_t mode);
    bool SetOGHDRDynamicCali(uint8_t enable);
    bool SetOGHDRMode(uint8_t mode, const tagSSetOGHDRBoardInfo& source);
    bool SetOGHDR(const tagSOGHDR& hdr);
    bool EnableOGPreciseColorManagement(uint8_t enable);
    bool SetOGOutputColorSpace(uint8_t mode);
    bool SetOGCustomOutputColorSpace(const tagSOGCustomOutputColorSpace& space);
    bool SetOGBeforeCaliScreenLxyMode(uint8_t mode);
    bool SetOGBeforeCaliScreenCustomLxy(const tagSOGBeforeCaliScreenCustomLxy& lxy);
    bool SetOGAfterCaliScreenLxyMode(uint8_t mode);
    bool SetOGAfterCaliScreenColorSpace(uint8_t space);
    bool SetOGAfterCaliScreenColorSpaceBright(uint16_t bright);
    bool SetOGAfterCaliScreenCustomLxy(const tagSOGAfterCaliScreenCustomLxy& lxy);
    bool SetOGBitWidth(uint8_t width);
    // False outside 2398..24000.
    bool SetOGMaxFrameRate(uint16_t rate);
    bool SetOGAutoBright(uint8_t bEnable, uint8_t brightness);
    // Whole records, always stored (presets).
    void SetOGPreciseColorManagement(const tagSOGPreciseColorManagement& record);
    void SetOGColorTemperatureInfo(const tagSOGColorTemperature& record);
    void SetOGColorAdjustInfo(const tagSOGColorAdjust& record);

    // After a change was made and sent: queues a save of this object and, for the three colour
    // answers, pushes the answer's twin for this screen stamped with `sequence` and `from`.
    void paramChangeNotify(EAnsHeaderType type, const uint16_t& sequence, const tagSInterface& from);

    bool paramToJson(nlohmann::json& json) override;
    // False without "OGBrightColor" or "OGPrciseColor" (what came before the missing one stays
    // loaded). A value of the wrong type is logged and taken as missing.
    bool loadParamFromJson(const nlohmann::json& json) override;

private:
    COutputGroup* m_screen;
    mutable std::mutex m_mutex;
    uint16_t m_bright = 0;
    uint16_t m_brightNits = 0;
    tagSOGColorTemperature m_colorTemperature;
    tagSOGColorAdjust m_colorAdjust;
    tagSOGImageQualityMode m_imageQualityMode;
    tagSOGPreciseColorManagement m_precise;
    tagSOGHDR m_hdr;
    uint8_t m_bitWidth = 0;
    uint16_t m_maxFrameRate = 0;
    tagSOGAutoBright m_autoBright;
};
