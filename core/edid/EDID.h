#pragma once

#include "core/edid/videoTimingMatcher.h"
#include "core/interface/ESubBoardID.h"

#include <array>
#include <cstdint>

// EDID and timing record of a port, card or screen (266 bytes, little-endian).
struct tagSVibVideoEDID {
    uint16_t freq = 0;  // frame rate x 100
    uint16_t width = 0;
    uint16_t height = 0;
    // bits 0-1 colour depth, 8-10 timing standard, 11 no CTA extension,
    // 12-13 source of the timing (0 computed, 1 custom blanking, 2 raw EDID)
    uint16_t flag = 0;
    uint8_t reserved[2] = {};
    // blanking values in the timing modes, the EDID itself in raw mode
    uint8_t data[256] = {};
};
static_assert(sizeof(tagSVibVideoEDID) == 266);

// Interface word of the monitor name.
enum tagEnumInputType : uint32_t {
    InputType_DVI = 1,
    InputType_HDMI = 2,
    InputType_DP = 3,
    InputType_DVI2 = 4,
    InputType_HDMI2 = 5,
    InputType_HDBaseT = 6,
};

// What an EDID is generated from.
struct tagSEDIDProtocal {
    uint16_t width = 0;
    uint16_t height = 0;
    float freq = 0.0F;
    uint32_t timingStandard = 0;
    tagEnumInputType inputType = InputType_DP;
    tagEnumBitWidth bitWidth = BitWidth_None;
    uint8_t colorFormats = 0;
    uint8_t productCode = 0;
    uint8_t portNibble = 0;
    uint8_t extensionEnable = 0;
    uint8_t hdmiLevel = 0;
    tagSBlankTiming blankTiming;
};

struct tagSEDIDProtocal_lcd {
    uint16_t width = 0;
    uint16_t height = 0;
    double freq = 0.0;
    uint32_t timingStandard = 0;
    tagEnumInputType inputType = InputType_DP;
    tagEnumBitWidth bitWidth = BitWidth_None;
    uint8_t colorFormats = 0;
    uint8_t productCode = 0;
    uint8_t portNibble = 0;
    uint8_t extensionEnable = 0;
    uint8_t hdmiLevel = 0;
    tagSBlankTiming_lcd blankTiming;
};

constexpr std::size_t kEdidLength = 256;
constexpr std::size_t kMonitorNameLength = 13;
using MonitorName = std::array<uint8_t, kMonitorNameLength>;

// The 256-byte EDID of a port: an E-EDID 1.3 base block and, where the port
// supports it, a CTA-861 extension. `simpleEdid` is the device's simple-EDID
// switch, which leaves the video data block and the HDMI VICs out.
bool CalEDID(ESubBoardID boardType, EVideoPortType portType, uint8_t portIndex, uint8_t edidType,
             const tagSVibVideoEDID* record, uint8_t* out, uint8_t customProductType, bool simpleEdid);

bool VideoProcessorProtocolToEDIDProtocol(uint8_t productCode, EVideoPortType portType, uint8_t portIndex,
                                          uint8_t edidType, const tagSVibVideoEDID* record, tagSEDIDProtocal* out);
bool VideoProcessorProtocolToEDIDProtocol_lcd(uint8_t productCode, EVideoPortType portType, uint8_t portIndex,
                                              uint8_t edidType, const tagSVibVideoEDID* record,
                                              tagSEDIDProtocal_lcd* out);

// The 13-byte monitor name. Returned by value: generations on two threads
// must not share one buffer.
MonitorName ProductNameBySenderType(ESubBoardID boardType, tagEnumInputType inputType, uint8_t ignored,
                                    uint8_t customProductType);

void Edid1p3Standard(tagSEDIDProtocal* description, const MonitorName& name, uint8_t* out, bool simpleEdid);
void EDIDBaseBlock(tagSEDIDProtocal* description, const MonitorName& name, uint8_t* out);
void Init1p3VersionEdidBaseBlock(uint8_t* out, uint8_t productCode, uint8_t extensionCount, uint8_t hdmiLevel,
                                 tagSEDIDProtocal* description, const MonitorName& name);
bool EDIDExtendBlock(int width, int height, float freq, uint8_t portNibble, tagEnumInputType ignored,
                     tagEnumBitWidth bitWidth, uint8_t colorFormats, uint8_t hdmiLevel, uint32_t pixelClock,
                     uint8_t* out, bool simpleEdid);
std::size_t VDBblock(int width, int height, float freq, uint32_t pixelClock, uint8_t hdmiLevel, uint8_t colorFormats,
                     uint8_t* at);
std::size_t VSDBblock(uint8_t* at, uint8_t portNibble, uint8_t bitWidth, uint8_t colorFormats, uint8_t hdmiLevel,
                      uint32_t pixelClock, bool simpleEdid);
