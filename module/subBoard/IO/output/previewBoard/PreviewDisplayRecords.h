#pragma once

// The records of what one output of the preview (multiviewer) card shows, and the two mosaics the
// main program computes for the card: a window per input source and a window per screen.

#include <cstdint>
#include <string>
#include <vector>

// One window of the preview mosaic, every byte set (reserved ones zero) so that the card link can
// copy it as it stands.
struct tagSPreviewSignalLayout {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t reserved1 = 0;
    uint8_t portType = 0;
    uint8_t portIdx = 0;
    uint8_t signal = 0;
    uint8_t reserved2 = 0;
    uint8_t pageIdx = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t slotToPreviewInput = 0;
    uint8_t reserved3[3] = {};
};

// One window of the echo mosaic (a screen on the 3840 x 2160 echo canvas, page 4).
struct tagSEchoScreenLayout {
    uint8_t outputGroupIdx = 0;
    uint8_t layerIdx = 0;
    uint8_t pageIdx = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t reserved[5] = {};
};

namespace previewboard {

// Where a layer's picture comes from: an input port (type 0) or a screen (type 1, `ogId`).
struct SLayerSource {
    uint8_t type = 0;
    uint16_t boardSlot = 0;
    uint8_t boardType = 0;
    uint8_t boardNum = 0;
    uint8_t portType = 0;
    uint8_t portNum = 0;
    uint8_t ogId = 0;

    // Screens compare by their id only, input ports by card and port.
    bool operator<(const SLayerSource& o) const;
    bool operator==(const SLayerSource& o) const { return !(*this < o) && !(o < *this); }
    bool operator!=(const SLayerSource& o) const { return !(*this == o); }
};

struct SLayerPosition {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    bool operator==(const SLayerPosition&) const = default;
};

struct SLayerAspectRatio {
    uint8_t isEnabled = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    bool operator==(const SLayerAspectRatio&) const = default;
};

struct SLayerGeometry {
    SLayerPosition layerCurrPosition;
    SLayerAspectRatio layerAspectRatio;
    uint8_t layerZoomState = 0;
    SLayerPosition layerOriginalPosition;
    bool operator==(const SLayerGeometry&) const = default;
};

struct SLayerBorder {
    uint8_t isVisible = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t width = 0;
    bool operator==(const SLayerBorder&) const = default;

    // Visible, 99/107/128, two pixels: a layout layer with this border counts as unmodified.
    static SLayerBorder defaultBorder() { return SLayerBorder{1, 99, 107, 128, 2}; }
};

struct SLayer {
    SLayerSource layerSource;
    SLayerGeometry layerGeometry;
    SLayerBorder layerBorder;
};

// The guide directions are the card's; they are stored and passed through.
enum EGuideDirection : uint8_t {};

struct SSingleGuide {
    EGuideDirection direction{};
    uint16_t position = 0;
    bool operator==(const SSingleGuide&) const = default;
};

struct SMultiGuides {
    std::vector<SSingleGuide> guides;
};

struct SGlobalLogo {
    uint8_t isVisible = 1;
    uint8_t position = 4;
    bool operator==(const SGlobalLogo&) const = default;
};

struct SScene {
    std::string sceneName;
    SGlobalLogo sceneGlobalLogo;
    std::vector<SLayer> layers;
};

struct SDisplayModeInfo {
    uint8_t displayMode = 3;
    uint16_t cycleDisplayInterval = 5;
    bool operator==(const SDisplayModeInfo&) const = default;
};

struct SMultiPageModeInfo {
    uint8_t currPageNum = 0;
    uint8_t echoSourceId = 0;
    uint8_t pageCnt = 0;
    uint8_t isCarouselEnabled = 0;
    uint16_t carouselInterval = 5;
    bool operator==(const SMultiPageModeInfo&) const = default;
};

struct SLayerExclusiveDisplay {
    uint8_t isEnabled = 0;
    SLayerSource source;
    uint8_t isSceneIdValid = 0;
    uint16_t sceneId = 0;
};

struct SCurrGuides {
    uint8_t isVisible = 1;
    std::vector<SSingleGuide> guides;
};

// What a port shows by default: the preview mosaic of the inputs (0) or the echo mosaic of the
// screens (1).
enum EDefaultDisplaySource : uint8_t {
    DefaultDisplaySource_Preview = 0,
    DefaultDisplaySource_Echo = 1,
};

}  // namespace previewboard
