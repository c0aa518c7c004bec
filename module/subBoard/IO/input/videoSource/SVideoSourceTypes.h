#pragma once

#include <cstdint>
#include <string>

// The records an input port's video source keeps: what the card reports of the
// signal, and the picture settings, clips and station logos a host gives it.

#pragma pack(push, 1)
// The signal of one input port as its card reports it (32 bytes, little-endian).
struct tagSVibEachSignalInfo {
    uint8_t flags = 0;  // bit 0: signal present; the other bits as the card delivers them
    uint8_t speedLevel = 0;
    uint8_t reserved1[5] = {};
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t reserved2[4] = {};
    float freq = 0.0F;  // frame rate in hundredths of a hertz
    uint8_t videoFormat = 0;
    uint8_t reserved3[4] = {};
    uint32_t clockCount = 0;  // frame period in ticks of a 125 MHz clock
    uint16_t hsyncNum = 0;
    uint16_t timingB = 0;  // a further timing value of the card, carried only

    bool hasSignal() const { return (flags & 0x01) != 0; }
    bool operator==(const tagSVibEachSignalInfo&) const = default;
    // "flags=..,speedLevel=..,width=..,height=..,freq=..,videoFormat=.." for the logs.
    std::string logStr() const;
};
#pragma pack(pop)
static_assert(sizeof(tagSVibEachSignalInfo) == 32);

struct tagSVibVideoColorTemp {
    uint8_t flag = 0;  // colour-temperature switch
    uint16_t colorTemp = 0;
    uint16_t r = 0;
    uint16_t g = 0;
    uint16_t b = 0;
    bool operator==(const tagSVibVideoColorTemp&) const = default;
};

// The colour adjustment of a source as one record.
struct tagSVibVideoColorAdjust {
    int32_t hue = 0;  // 1/1024 degree
    uint16_t saturation = 0;
    int16_t brightCompensation = 0;
    uint16_t contrast = 0;
    uint16_t reserved = 0;  // carried with the adjustment, changed by nothing
    bool operator==(const tagSVibVideoColorAdjust&) const = default;
};

struct tagSVibVideoBalance {
    uint8_t bst = 0;
    uint8_t de = 0;
    uint8_t cov = 0;
    bool operator==(const tagSVibVideoBalance&) const = default;
};

// One clip of a source: a named rectangle in source pixels, and the same
// rectangle as fractions of the source size, so that it keeps covering the
// same part of the picture when the size changes.
struct SVibVideoMultiClip {
    uint32_t id = 0;  // 0: the whole picture
    std::string name;
    uint8_t enable = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    double xPercent = 0.0;
    double yPercent = 0.0;
    double widthPercent = 1.0;
    double heightPercent = 1.0;
    bool operator==(const SVibVideoMultiClip&) const = default;
};

enum EStationLogoType : uint8_t {
    StationLogo_Text = 0,
    StationLogo_Picture = 1,
};

// Whether a station-logo operation for a source is running.
enum EStationLogoStatus : uint8_t {
    StationLogoStatus_Running = 1,
    StationLogoStatus_Idle = 3,
};

namespace COMMON {
struct tagSStationLogoDisplayPos {
    uint16_t x = 0;
    uint16_t y = 0;
    bool operator==(const tagSStationLogoDisplayPos&) const = default;
};
struct tagSStationLogoDisplaySize {
    uint16_t w = 0;
    uint16_t h = 0;
    bool operator==(const tagSStationLogoDisplaySize&) const = default;
};
// A logo's rectangle as fractions of the source size.
struct tagSStationLogoScaleFactor {
    float x = 1.0F;
    float y = 1.0F;
    float w = 1.0F;
    float h = 1.0F;
    bool operator==(const tagSStationLogoScaleFactor&) const = default;
};
}  // namespace COMMON

// Size and colour bit width of a logo picture.
struct tagSStationLogoPicFeature {
    uint16_t w = 0;
    uint16_t h = 0;
    uint8_t bitWidth = 0;
    bool operator==(const tagSStationLogoPicFeature&) const = default;
};

// Where a logo is placed on the source picture.
struct tagSStationLogoDisplay {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t w = 0;
    uint16_t h = 0;
    bool operator==(const tagSStationLogoDisplay&) const = default;
};

struct tagSStationLogoColor {
    uint8_t bitWidth = 0;
    uint8_t gray = 0;
    uint16_t r = 0;
    uint16_t g = 0;
    uint16_t b = 0;
    bool operator==(const tagSStationLogoColor&) const = default;
};

// The text parameters of a text logo, compared as a whole.
struct tagSStationLogoTextParam {
    uint8_t fontEffect = 0;  // bit 0 bold, bit 1 italic, bit 2 underline
    uint8_t align = 0;
    uint8_t stationLogo_Opacity = 0;  // percent
    uint8_t background_Opacity = 0;   // percent
    // bit 0: the canvas width follows the display width; bit 1: the font size is given directly
    uint8_t customDisplay = 0;
    std::string font;  // font file name
    uint16_t fontSize = 0;
    tagSStationLogoColor fontColor;
    tagSStationLogoColor bgColor;
    uint16_t characterSpacing = 0;  // percent of the text size
    std::string textContent;        // UTF-8
    bool operator==(const tagSStationLogoTextParam&) const = default;
};

// The text logo of a source.
struct tagSStationLogoTextInfo {
    uint8_t isShow = 0;
    tagSStationLogoPicFeature picFeature;
    uint8_t carried[3] = {};
    tagSStationLogoDisplay display;
    tagSStationLogoTextParam textParam;
    std::string thumbnailPathRk;     // the thumbnail in the source's station folder
    std::string thumbnailPathToWeb;  // its copy for the web application
    std::string fileName;            // carried only
    uint8_t bitWidthMark = 0;
    COMMON::tagSStationLogoScaleFactor scale;
    uint32_t maxCanvasWidth = 512;  // carried only
    uint32_t maxCanvasHeight = 512;
    bool operator==(const tagSStationLogoTextInfo&) const = default;
};

// The picture logo of a source.
struct tagSStationLogoPicInfo {
    uint8_t isShow = 0;
    tagSStationLogoPicFeature picFeature;
    uint8_t carried[3] = {};
    tagSStationLogoDisplay display;
    uint8_t picOpacity = 0;  // percent
    uint8_t carriedByte = 0;
    std::string thumbnailPathToWeb;
    std::string thumbnailPathRk;
    std::string path;  // the uploaded file to import; carried only
    std::string fileName;
    COMMON::tagSStationLogoScaleFactor scale;
    uint8_t isDefault = 1;
    bool operator==(const tagSStationLogoPicInfo&) const = default;
};

// The default EDIDs a port can be given by number.
enum EDefaultEDID : uint8_t {
    DefaultEDID_4K30 = 0,
    DefaultEDID_1080P60 = 1,
    DefaultEDID_4K60 = 2,
};
