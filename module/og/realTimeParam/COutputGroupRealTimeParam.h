#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"

#include <array>
#include <cstddef>
#include <cstdint>

class COutputGroup;

// Trimming of a screen's picture with its crosshair.
struct tagSTrimmingData {
    uint8_t enable = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t frontRed = 0, frontGreen = 0, frontBlue = 0;
    uint8_t backRed = 0, backGreen = 0, backBlue = 0;
    // The crosshair.
    uint8_t yValid = 0;
    uint16_t y = 0;
    uint8_t xValid = 0;
    uint16_t x = 0;
    uint16_t xStart = 0;
    uint16_t xEnd = 0;
    uint16_t yStart = 0;
    uint16_t yEnd = 0;
};

// Camera correction of a screen: the values go to the frame builder as the host sent them.
struct tagSCameraCorrectData {
    uint8_t enable = 0;
    std::array<uint16_t, 6> words{};
    std::array<uint8_t, 15> bytes{};
};

// A screen's live display controls. The frame builders read it in its packed form (toBytes).
struct tagSOGRealTimeParam {
    static constexpr std::size_t kPackedLength = 73;
    using Packed = std::array<uint8_t, kPackedLength>;

    uint8_t enable = 0;
    uint8_t freeze = 0;
    uint8_t measuringColorSpace = 0;
    uint8_t testMode = 0;
    uint16_t testRed = 0x0040;
    uint16_t testGreen = 0x0040;
    uint16_t testBlue = 0x0040;
    // Fixed inputs of the test-mode frame; nothing changes them.
    uint8_t patternConst1 = 0x00;
    uint8_t patternConst2 = 0x01;
    uint16_t patternConst3 = 0x0008;
    uint8_t patternConst4 = 0x32;
    uint8_t patternConst5 = 0x03;
    tagSTrimmingData trimming;
    tagSCameraCorrectData camera;

    // The packed record, little-endian, reserved bytes 0.
    Packed toBytes() const;
    // The fields of a packed record.
    static tagSOGRealTimeParam fromBytes(const Packed& bytes);
};

// Real-time parameters of one screen: enable, freeze, test pattern, trimming and camera correction.
// They act at once and are never saved: the object sits in the screen's list of parameter objects
// but has no file, so a save or load of it does nothing.
class COutputGroupRealTimeParam : public IBaseStoreParam {
public:
    static constexpr std::size_t kRealTimeParamLength = tagSOGRealTimeParam::kPackedLength;
    using RealTimeParam = tagSOGRealTimeParam::Packed;

    explicit COutputGroupRealTimeParam(COutputGroup* screen);

    // Enable, freeze, test mode, test colour and the pattern constants back to their defaults; the
    // measuring colour space, trimming and camera correction stay.
    void init();

    // Each setter compares, stores and reports a change.
    bool EnableScreen(uint8_t enable);
    bool FreezeScreen(uint8_t freeze);
    bool SetTestMode(uint8_t mode, uint8_t measuringColorSpace);
    bool SetTestModeRGB(uint16_t red, uint16_t green, uint16_t blue);
    // Enable, size and colours of the argument; its crosshair is not taken.
    bool EnableTrimming(const tagSTrimmingData& trimming);
    // The crosshair of the argument alone.
    bool SetTrimmingCrosshair(const tagSTrimmingData& trimming);
    bool SetCameraCorrect(const tagSCameraCorrectData& camera);

    tagSOGRealTimeParam GetOGRealTimeParam();
    bool getMeasuringColorSpace();

    // No file: nothing is written or read.
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;

private:
    tagSOGRealTimeParam m_param;
};
