#pragma once

#include <cstdint>
#include <string>

// The records an input port's video source keeps: what the card reports of the
// signal, and the picture settings, clips and station logos a host gives it.

#pragma pack(push, 1)
// The signal of one input port as its card reports it (32 bytes, little-endian).
struct tagSVibEachSignalInfo {
    uint8_t flags = 0;  // bit 0: signal present
    uint8_t speedLevel = 0;
    uint8_t reserved1[5] = {};
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t reserved2[4] = {};
    float freq = 0.0F;  // frame rate x 100
    uint8_t videoFormat = 0;
    uint8_t reserved3[4] = {};
    uint32_t clockCount = 0;  // frame period in ticks of a 125 MHz clock
    uint16_t hsyncNum = 0;
    uint16_t timingB = 0;

    bool hasSignal() const { return (flags & 0x01) != 0; }
    bool operator==(const tagSVibEachSignalInfo&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(tagSVibEachSignalInfo) == 32);

struct tagSVibVideoColorTemp {
    uint8_t flag = 0;
    uint16_t colorTemp = 0;
    uint16_t r = 0;
    uint16_t g = 0;
    uint16_t b = 0;
    bool operator==(const tagSVibVideoColorTemp&) const = default;
};

struct tagSVibVideoColorAdjust {
    int16_t hue = 0;
    uint16_t saturation = 0;
    int16_t brightCompensation = 0;
    uint16_t contrast = 0;
    bool operator==(const tagSVibVideoColorAdjust&) const = default;
};

struct tagSVibVideoBalance {
    uint8_t bst = 0;
    uint8_t de = 0;
    uint8_t cov = 0;
    bool operator==(const tagSVibVideoBalance&) const = default;
};

// One clip of a source: a named rectangle, also as fractions of the source picture.
struct SVibVideoMultiClip {
    uint32_t id = 0;
    std::string name;
    uint8_t enable = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float xPercent = 0.0F;
    float yPercent = 0.0F;
    float widthPercent = 1.0F;
    float heightPercent = 1.0F;
    bool operator==(const SVibVideoMultiClip&) const = default;
};

struct tagSStationLogoColor {
    uint8_t bitWidth = 0;
    uint8_t gray = 0;
    uint16_t r = 0;
    uint16_t g = 0;
    uint16_t b = 0;
    bool operator==(const tagSStationLogoColor&) const = default;
};

// Where a logo sits and how large its picture is; shared by both logo kinds.
struct tagSStationLogoPlacement {
    uint8_t isShow = 0;
    uint16_t picWidth = 0;
    uint16_t picHeight = 0;
    uint8_t picBitWidth = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t w = 0;
    uint16_t h = 0;
    bool operator==(const tagSStationLogoPlacement&) const = default;
};

struct tagSStationLogoScale {
    float x = 1.0F;
    float y = 1.0F;
    float w = 1.0F;
    float h = 1.0F;
    bool operator==(const tagSStationLogoScale&) const = default;
};

// The text logo of a source.
struct tagSStationLogoTextInfo {
    tagSStationLogoPlacement placement;
    std::string thumbnailPathRk;     // the picture on the device
    std::string thumbnailPathToWeb;  // its copy for the web application
    uint8_t fontEffect = 0;
    uint8_t align = 0;
    uint8_t opacity = 0;
    uint8_t bgOpacity = 0;
    uint8_t customDisplay = 0;
    std::string font;
    uint16_t fontSize = 0;
    tagSStationLogoColor fontColor;
    tagSStationLogoColor bgColor;
    uint16_t characterSpacing = 0;
    std::string textContent;
    tagSStationLogoScale scale;
    bool operator==(const tagSStationLogoTextInfo&) const = default;
};

// The picture logo of a source.
struct tagSStationLogoPicInfo {
    tagSStationLogoPlacement placement;
    uint8_t picOpacity = 0;
    std::string thumbnailPathToWeb;
    std::string thumbnailPathRk;
    std::string fileName;
    tagSStationLogoScale scale;
    uint8_t isDefault = 1;
    bool operator==(const tagSStationLogoPicInfo&) const = default;
};

enum EStationLogoType : uint8_t {
    StationLogo_Text = 0,
    StationLogo_Picture = 1,
};

// The default EDIDs a port can be given by number.
enum EDefaultEDID : uint8_t {
    DefaultEDID_4K30 = 0,
    DefaultEDID_1080P60 = 1,
    DefaultEDID_4K60 = 2,
};
