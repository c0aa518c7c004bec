#pragma once

#include <cstdint>

// The source of a layer: which card, port and clip it shows (or which camera).
struct tagSOGLayerVideo {
    uint16_t boardSlot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    uint8_t videoType = 0;
    uint8_t videoIdx = 0;
    uint8_t clipId = 0;
    uint8_t inputId = 0;
    uint8_t bindId = 0;
    uint16_t ipcId = 0;
    uint16_t ipcConfigId = 0;
    uint32_t id = 0xFFFFFFFF;
    // 1: one IP camera; 2: a joint of IP cameras; anything else: an input card's port.
    uint8_t sourceType = 0;

    bool operator==(const tagSOGLayerVideo&) const = default;
    // Same picture: slot, board type, video type, video index and clip; ids and board index do not count.
    bool showsSameVideo(const tagSOGLayerVideo& other) const
    {
        return boardSlot == other.boardSlot && boardType == other.boardType && videoType == other.videoType &&
               videoIdx == other.videoIdx && clipId == other.clipId;
    }
};

// One layer (window) of a screen.
struct SOGLayerInfoData {
    static constexpr uint8_t kFlagLocked = 0x02;
    static constexpr uint8_t kFlagKeepAspectRatio = 0x04;
    static constexpr uint8_t kFlagValid = 0x08;
    static constexpr uint8_t kFlagIpcMatched = 0x10;
    static constexpr uint8_t kFlagIpcDecodes = 0x20;

    tagSOGLayerVideo OGLayerVideo;
    uint8_t flag = 0;
    uint8_t status = 0;
    uint8_t reserved = 0;  // neither saved nor sent
    uint16_t transparency = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t restoreX = 0;
    int32_t restoreY = 0;
    uint32_t restoreWidth = 0;
    uint32_t restoreHeight = 0;
    uint32_t aspectRatioWidth = 0;
    uint32_t aspectRatioHeight = 0;

    bool operator==(const SOGLayerInfoData&) const = default;
    bool isValid() const { return (flag & kFlagValid) != 0; }
};

struct tagSOGCanvasSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const tagSOGCanvasSize&) const = default;
};

// Bit 0: the canvas is calculated automatically.
struct tagUOGCanvasCalculation {
    uint8_t value = 0;
    bool operator==(const tagUOGCanvasCalculation&) const = default;
};

struct tagSOGBoxDistribution {
    uint16_t rowCnt = 0;
    uint16_t columnCnt = 0;
    uint32_t boxWidth = 0;
    uint32_t boxHeight = 0;
    bool operator==(const tagSOGBoxDistribution&) const = default;
};

struct SOGCanvas {
    tagSOGCanvasSize size;
    tagUOGCanvasCalculation calculation;
    tagSOGBoxDistribution box;
};
