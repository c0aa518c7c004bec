#pragma once

// What the builders of the output cards' area, background, grouping, vsync,
// frequency-multiplication and 3D frames share: the card and back-board
// lookups, a card's screen, and the frame request they all start from.

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/toFpgaFrame/tagSA2FCmdDeal.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>

namespace outputcardframes {

constexpr std::size_t kBody = tagSA2FCmdDeal::kOffsetCommand;
constexpr uint16_t kBackBoardSlot = 0x00F1;

inline CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

// The available cards of class T that the keys name, in the device's order.
template <class T>
std::list<T> cardsOf(const std::list<SBoard>& boards)
{
    return device()->getSubBoardSimulators<T>(boards, 1);
}

inline CBackBoardSimulator* backBoard()
{
    return device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1);
}

// The card's screen, or the one it belonged to last.
inline std::shared_ptr<COutputGroup> screenOrLast(const COutputBoardSimulator& card)
{
    std::shared_ptr<COutputGroup> screen = card.getOutputGroup();
    return screen != nullptr ? screen : card.getLastOutputGroup();
}

// A zeroed request with its header filled; the request names no chip of its own (only the
// header carries the chip index).
inline tagSA2FCmdDeal request(uint16_t slot, ESubBoardID type, uint8_t chip, uint16_t bodyLength, uint8_t command,
                              uint8_t subCommand, bool screenFlag, uint8_t screenIdx)
{
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(slot, type, chip, bodyLength, command, subCommand, 1, screenFlag, screenIdx);
    cmd.chipIdx = 0;
    return cmd;
}

inline void putU32(tagSA2FCmdDeal& cmd, std::size_t offset, uint32_t value)
{
    cmd.putU16(offset, static_cast<uint16_t>(value & 0xFFFF));
    cmd.putU16(offset + 2, static_cast<uint16_t>(value >> 16));
}

// The same body to another address (slot, board type, header chip index).
inline tagSA2FCmdDeal readdressed(tagSA2FCmdDeal cmd, uint16_t slot, ESubBoardID type, uint8_t chip)
{
    cmd.putU16(tagSA2FCmdDeal::kOffsetSlot, slot);
    cmd.frame[tagSA2FCmdDeal::kOffsetBoardType] = static_cast<uint8_t>(type);
    cmd.frame[tagSA2FCmdDeal::kOffsetChipIdx] = chip;
    cmd.slot = slot;
    cmd.boardType = static_cast<uint8_t>(type);
    return cmd;
}

// The part of an on-screen display's picture that lies on the card's canvas: offsets into the
// picture and size. The whole picture when canvas and display meet in no row or no column; none of
// it when the canvas misses the display (a negative overlap would wrap).
struct SOsdClip {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

inline SOsdClip osdClipOnCard(const COutputBoardSimulator& card, const tagSOGOsdAttrInfo& attr)
{
    SOsdClip clip{0, 0, attr.pictureSize.width, attr.pictureSize.height};
    const SCanvasRect canvas = card.getCanvasSize();
    const tagSOGOsdRect& display = attr.display;
    const int64_t overlapWidth =
        int64_t(canvas.width) + display.width + std::min<int64_t>(canvas.x, display.x) -
        std::max<int64_t>(int64_t(canvas.x) + canvas.width, int64_t(display.x) + display.width);
    const int64_t overlapHeight =
        int64_t(canvas.height) + display.height + std::min<int64_t>(canvas.y, display.y) -
        std::max<int64_t>(int64_t(canvas.y) + canvas.height, int64_t(display.y) + display.height);
    if (overlapWidth != 0 && overlapHeight != 0) {
        clip.x = canvas.x > display.x ? static_cast<uint16_t>(canvas.x - display.x) : 0;
        clip.y = canvas.y > display.y ? static_cast<uint16_t>(canvas.y - display.y) : 0;
        clip.width = static_cast<uint16_t>(std::max<int64_t>(overlapWidth, 0));
        clip.height = static_cast<uint16_t>(std::max<int64_t>(overlapHeight, 0));
    }
    return clip;
}

}  // namespace outputcardframes
