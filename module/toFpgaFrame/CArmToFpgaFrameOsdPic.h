#pragma once

#include "core/interface/SBoardHotPlug.h"
#include "core/interface/SFrameWrapper.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

class COutputGroup;

// The frames that show a screen's picture display on its output cards: the parameter frame (where
// the picture lies, which part of it each card shows, its transparency, on or off) and the image
// packets (the prepared picture, row by row). Built only; the caller sends them.
class CArmToFpgaFrameOsdPic {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;
    // Takes one piece of image packets; the builder goes on only once it has returned.
    using PieceSink = std::function<void(FrameList piece)>;

    static constexpr uint8_t kParamLink = 102;
    static constexpr uint8_t kCommandParam = 0x66;
    static constexpr uint8_t kCommandData = 0x65;
    static constexpr uint8_t kSubCommand = 0x02;
    static constexpr uint16_t kParamBody = 83;
    static constexpr uint32_t kCardParamIntervalUs = 500;
    static constexpr uint32_t kDataIntervalUs = 100;
    static constexpr uint32_t kPixelsPerPacket = 1026 / 3;
    // A piece of image packets ends once its frames reach this many bytes, so that a large picture
    // on many cards never lies in memory as packets all at once.
    static constexpr std::size_t kPieceBytes = std::size_t{4} * 1024 * 1024;

    // Per card among `boards`: one frame for each of its parameter chips, each followed by its
    // copies to the back board's chips. Nothing without a back board. `enable` 0 switches off.
    static FrameList setOsdPicParam_ex(const std::list<SBoard>& boards, uint8_t enable);
    // The picture of display `osd`, cropped and scaled as its settings say, for every card among
    // `boards` that shows a screen; each card receives the whole picture.
    static FrameList sendOsdImageData_ex(const std::list<SBoard>& boards, SOsdId osd);
    static FrameList sendOsdImageData_ex(const std::shared_ptr<COutputGroup>& screen, SOsdId osd);
    // The same packets in the same order, handed to `sink` in pieces: each card's packets in pieces
    // of about kPieceBytes at most, a piece never holding two cards' packets. Only the piece being
    // built is held; of a card's decoded, cropped and scaled pictures each goes once the next
    // exists. False when a pixel row could not be read: the card's unfinished piece is dropped and
    // no later piece follows (the pieces already handed over stay handed over).
    static bool sendOsdImageData_ex(const std::list<SBoard>& boards, SOsdId osd, const PieceSink& sink);
    static bool sendOsdImageData_ex(const std::shared_ptr<COutputGroup>& screen, SOsdId osd, const PieceSink& sink);
};
