#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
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

// A screen's colour temperature: enable flag, temperature in kelvin, red, green and blue levels.
struct tagSOGColorTemperature {
    uint8_t enable = 0;
    uint16_t colorTemp = 0;
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;

    // From the flag byte and the four little-endian values the colour feature keeps.
    static tagSOGColorTemperature fromBytes(const std::array<uint8_t, 9>& bytes)
    {
        const auto u16 = [&bytes](std::size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); };
        return {bytes[0], u16(1), u16(3), u16(5), u16(7)};
    }
};

// A screen's colour adjustment: hue, saturation, brightness compensation, contrast and one further
// value the colour feature keeps with them.
struct tagSOGColorAdjust {
    int16_t hue = 0;
    uint16_t saturation = 0;
    int16_t brightCompensation = 0;
    uint16_t contrast = 0;
    uint16_t reserved = 0;

    // From the five little-endian values the colour feature keeps.
    static tagSOGColorAdjust fromBytes(const std::array<uint8_t, 10>& bytes)
    {
        const auto u16 = [&bytes](std::size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); };
        return {static_cast<int16_t>(u16(0)), u16(2), static_cast<int16_t>(u16(4)), u16(6), u16(8)};
    }
};

// The screen's picture mode; its first byte is the mode (0 standard, 1 eye care, 2 document,
// 3 video, 4 meeting).
struct tagSOGImageQualityMode {
    uint8_t mode = 0;
};

// A screen's HDR setting, handed out as one 64-bit value with the mode in the
// least significant byte.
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

    uint64_t pack() const
    {
        return uint64_t(mode) | uint64_t(dynamicCalibration) << 8 | uint64_t(sourceSlot) << 16 |
               uint64_t(sourceBoardType) << 32 | uint64_t(boardIndex) << 40 | uint64_t(videoType) << 48 |
               uint64_t(videoIndex) << 56;
    }
    static tagSOGHDR unpack(uint64_t v)
    {
        tagSOGHDR h;
        h.mode = uint8_t(v);
        h.dynamicCalibration = uint8_t(v >> 8);
        h.sourceSlot = uint16_t(v >> 16);
        h.sourceBoardType = uint8_t(v >> 32);
        h.boardIndex = uint8_t(v >> 40);
        h.videoType = uint8_t(v >> 48);
        h.videoIndex = uint8_t(v >> 56);
        return h;
    }
};

// Brightness and colour settings of one screen. File ogColor.json in the screen folder.
//
// STAND-IN until the colour model lands: only the records the device answers, the colour maths
// and the colour and brightness frames read. Of them only the output bit width and the maximum
// frame rate are saved ("OG_BitWidth", "OG_maxFrameRate"); the rest of the file is kept as it was
// read and written back unchanged (COutputGroupStoredFeature), the other records live in memory.
class COutputGroupColor : public COutputGroupStoredFeature {
public:
    static constexpr uint16_t kMinMaxFrameRate = 2398;   // 23.98 Hz
    static constexpr uint16_t kMaxMaxFrameRate = 24000;  // 240 Hz
    static constexpr uint16_t kDefaultMaxFrameRate = 6000;

    explicit COutputGroupColor(COutputGroup* screen);

    // A new or reset screen's values; the kept file is forgotten.
    void init() override;
    bool paramToJson(nlohmann::json& json) override;
    // Any JSON object; a missing or non-numeric key leaves its field as it is.
    bool loadParamFromJson(const nlohmann::json& json) override;

    // Flag byte (bit 1: linear net-port levels), then colour temperature in
    // kelvin and red, green and blue levels (10000 = 100 %), u16 little-endian.
    using ColorTemperature = std::array<uint8_t, 9>;
    using PreciseColorManagement = tagSOGPreciseColorManagement;
    using ColorAdjust = std::array<uint8_t, 10>;

    uint16_t GetOGBright()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bright;
    }
    ColorTemperature GetOGColorTemperature()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_colorTemperature;
    }
    PreciseColorManagement GetOGpreciseColorManagement()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_preciseColorManagement;
    }
    uint64_t GetOGHdr()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_hdr.pack();
    }
    ColorAdjust GetOGColorAdjust()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_colorAdjust;
    }
    // STAND-IN until the colour settings land: the picture mode lives in memory only.
    tagSOGImageQualityMode GetOGImageQualityMode()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_imageQualityMode;
    }
    // Modes above 4 and the current mode are refused.
    bool SetOGImageQualityMode(uint8_t mode)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (mode > 4 || mode == m_imageQualityMode.mode) {
            return false;
        }
        m_imageQualityMode.mode = mode;
        return true;
    }
    // The automatic-brightness enable in the low byte, its level in the high byte.
    uint16_t GetOGAutoBright()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_autoBright;
    }

    void SetOGBright(uint16_t bright)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bright = bright;
    }
    void SetOGColorTemperature(const ColorTemperature& record)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_colorTemperature = record;
    }
    void SetOGpreciseColorManagement(const PreciseColorManagement& record)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_preciseColorManagement = record;
    }
    void SetOGHdr(const tagSOGHDR& record)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hdr = record;
    }
    void SetOGColorAdjust(const ColorAdjust& record)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_colorAdjust = record;
    }
    void SetOGAutoBright(uint16_t record)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_autoBright = record;
    }

    // The automatic brightness the back board measures; each true when it changed.
    bool SetOGAutoBright(uint8_t enable, uint8_t value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto record = static_cast<uint16_t>(enable | (value << 8));
        const bool changed = record != m_autoBright;
        m_autoBright = record;
        return changed;
    }
    bool SetOGAutoBrightEnable(uint8_t enable)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto record = static_cast<uint16_t>((m_autoBright & 0xFF00) | enable);
        const bool changed = record != m_autoBright;
        m_autoBright = record;
        return changed;
    }
    // After a change of kind `kind`: the colour object is saved and its answer pushed.
    // STAND-IN until the colour settings land: there is neither a file nor an answer yet, so the
    // notifications are only counted.
    void paramChangeNotify(int kind, int /*value*/)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_changeNotifications[kind];
    }
    int getChangeNotificationsForTesting(int kind)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_changeNotifications[kind];
    }

    // The output bit-width code the area frames carry.
    uint8_t GetOGBitWidth()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bitWidth;
    }
    // True when the code differs from the stored one.
    bool SetOGBitWidth(uint8_t code)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool changed = m_bitWidth != code;
        m_bitWidth = code;
        return changed;
    }
    void setOGBitWidthForTesting(uint8_t code)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bitWidth = code;
    }

    uint16_t GetOGMaxFrameRate()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_maxFrameRate;
    }
    // Takes 2398 to 24000 (hundredths of a hertz); whether the stored value changed. A value
    // outside that range changes nothing.
    bool SetOGMaxFrameRate(uint16_t rate)
    {
        if (rate < kMinMaxFrameRate || rate > kMaxMaxFrameRate) {
            return false;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool changed = m_maxFrameRate != rate;
        m_maxFrameRate = rate;
        return changed;
    }
    void setOGMaxFrameRateForTesting(uint16_t rate)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_maxFrameRate = rate;
    }

private:
    std::mutex m_mutex;
    uint8_t m_bitWidth = 0;
    uint16_t m_maxFrameRate = kDefaultMaxFrameRate;
    uint16_t m_bright = 0;
    ColorTemperature m_colorTemperature{};
    PreciseColorManagement m_preciseColorManagement{};
    ColorAdjust m_colorAdjust{};
    tagSOGHDR m_hdr;
    uint16_t m_autoBright = 0;
    tagSOGImageQualityMode m_imageQualityMode;
    std::map<int, int> m_changeNotifications;
};
