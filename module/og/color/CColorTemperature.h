#pragma once

#include "core/color/ColorCordinate.h"

#include <array>
#include <cstdint>
#include <memory>

class COutputGroup;

// What the colour temperature reads of the device-wide basic data: the
// conversion coefficients the gamut frames computed last, and the
// miscellaneous video-processor flags (bit 4: keep the white luminance).
// Handed in by the caller until the basic data carries them.
struct tagSColorTempDeviceData {
    std::array<float, 9> convertCoefficient{1, 0, 0, 0, 1, 0, 0, 0, 1};
    uint32_t vpMiscellaneous = 0;
};

// Red, green and blue gains that give a screen the white point of a colour
// temperature, and the factor that keeps its white luminance.
class CColorTemperature {
public:
    struct SWhitePoint {
        uint32_t kelvin;
        float x;
        float y;
    };

    explicit CColorTemperature(std::shared_ptr<COutputGroup> screen, tagSColorTempDeviceData device = {});

    void GetColorTempPrecise(uint16_t kelvin, float levelR, float levelG, float levelB, float& r, float& g, float& b,
                             float& factor);
    bool CalTargetRGBLXY(tagSLXY& red, tagSLXY& green, tagSLXY& blue);
    void GetColorTempRGBPrecise(uint32_t kelvin, const tagSLXY& red, const tagSLXY& green, const tagSLXY& blue,
                                float& r, float& g, float& b);
    void GetColorTempRGB(uint32_t kelvin, const tagSLXY& red, const tagSLXY& green, const tagSLXY& blue, float& r,
                         float& g, float& b);

    const std::array<SWhitePoint, 91>& fineTable() const { return m_fine; }
    const tagSLXY& defaultRed() const { return m_defaultRed; }
    const tagSLXY& defaultGreen() const { return m_defaultGreen; }
    const tagSLXY& defaultBlue() const { return m_defaultBlue; }

private:
    void InitColorTempInfo();

    std::shared_ptr<COutputGroup> m_screen;
    tagSColorTempDeviceData m_device;
    tagSLXY m_defaultRed;
    tagSLXY m_defaultGreen;
    tagSLXY m_defaultBlue;
    std::array<SWhitePoint, 91> m_fine{};
    std::array<SWhitePoint, 15> m_coarse{};
};
