#pragma once

#include "core/interface/SBoardHotPlug.h"
#include "core/interface/SFrameWrapper.h"
#include "module/base/types/SDRect.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class COutputGroup;
class CFittedPicture;

// The FPGA traffic of the screens' background pictures: one parameter frame (0x66/0x01) per output
// card and back-board chip, saying whether the picture is shown (also without signal) and how large
// the card's part of the canvas is, and the picture itself as raw-link packets (0x65/0x01) of at
// most 342 pixels that each carry their own position, so the packets of several cards can be
// interleaved. Stateless: everything is read from the screens and cards.
//
// The packets are made as they are sent, a piece at a time, from the picture fitted to the canvas
// as a lookup (CFittedPicture): neither a canvas-size copy of the picture nor all the packets are
// ever held.
class CA2FBackgroundImgFrame {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;
    // Takes one piece of picture packets; the builder goes on only once it has returned, and only
    // when it returned true.
    using PieceSink = std::function<bool(FrameList piece)>;

    static constexpr uint8_t kCommandParam = 0x66;
    static constexpr uint8_t kCommandData = 0x65;
    static constexpr uint8_t kSubCommand = 0x01;
    static constexpr uint16_t kParamBody = 67;
    static constexpr uint16_t kParamFrame = 83;
    static constexpr uint32_t kPixelsPerPacket = 342;
    static constexpr std::size_t kPacketHead = 86;
    static constexpr uint32_t kPacketIntervalUs = 50;
    static constexpr int kWaitStepMs = 500;
    static constexpr int kWaitMaxChecks = 400;
    // A piece of packets ends once its frames reach this many bytes; each piece is on the wire
    // before the next is made.
    static constexpr std::size_t kPieceBytes = std::size_t{4} * 1024 * 1024;
    static constexpr int kPieceWaitStepMs = 50;
    static constexpr int kPieceWaitMaxChecks = 4000;

    // `loading` 1: the frames sent before a picture is loaded (never shown).
    static FrameList backgroundImageParam_ex(const std::list<SBoard>& boards, int loading);
    static FrameList backgroundImageParam_ex(const std::shared_ptr<COutputGroup>& screen, int loading);
    // Per card: batch start, its frames, batch end; one serial frame.
    static void backgroundImageParam(const std::list<SBoard>& boards, int loading);
    static void backgroundImageParam(const std::vector<std::shared_ptr<COutputGroup>>& screens, int loading);
    static void sendBackGroundImageParam(const std::list<SBoard>& boards);
    static void sendBackGroundImageParam(const std::vector<std::shared_ptr<COutputGroup>>& screens);

    // The packets of one card from the picture already fitted to its screen's canvas.
    static FrameList backgroundImageData_ex(const CFittedPicture& picture, const SBoard& board);
    // The packets of the listed cards whose screens show a picture, card after card in turn (the
    // first packet of every card, then the second, ...), handed to `sink` a piece at a time;
    // `unreadable` (when given) is set when a shown picture could not be read. False when the sink
    // stopped it.
    static bool backgroundImageData_ex(const std::list<SBoard>& boards, const PieceSink& sink,
                                       bool* unreadable = nullptr);
    // The same, all packets in one list (for the tests and the benchmark).
    static FrameList backgroundImageData_ex(const std::list<SBoard>& boards, bool* unreadable = nullptr);
    static FrameList backgroundImageData_ex(const std::shared_ptr<COutputGroup>& screen, bool* unreadable = nullptr);
    // Sends the packets a piece at a time, each as one parallel frame, each waited for until it has
    // left; whether there were any.
    static bool backgroundImageData(const std::list<SBoard>& boards);
    // Card after card: loading parameters, picture, and (when there was a picture) the final parameters.
    static void sendBackGroundImageParamAndData(const std::list<SBoard>& boards);
    // All cards of the screens: loading parameters, pictures (a piece at a time), final
    // parameters. kSendDone, kSendUnreadable (a shown picture could not be read; the others were
    // sent) or kSendTimedOut (the frames had not left when the wait ran out; a piece that did not
    // leave ends the sending without the final parameters, so the cards never show half a picture).
    static uint16_t sendBackGroundImageParamAndData(const std::vector<std::shared_ptr<COutputGroup>>& screens);
    static constexpr uint16_t kSendDone = 0;
    static constexpr uint16_t kSendUnreadable = 3;
    static constexpr uint16_t kSendTimedOut = 258;

    // The packets of `area` (the card's part of the canvas) of `picture`, row by row, no packet
    // crossing a row's end; the pure cutting behind backgroundImageData_ex.
    static FrameList cutPackets(const CFittedPicture& picture, const SCanvasRect& area, uint16_t slotToFpga,
                                ESubBoardID boardType, uint8_t screenId);
    // The screen's current picture decoded and fitted to its canvas by its mode; null when it is not
    // shown, there is none, it cannot be read, its mode is unknown or its canvas is larger than one
    // picture may be.
    static std::shared_ptr<const CFittedPicture> fittedPicture(const COutputGroup& screen, bool* unreadable = nullptr);

    // Whether the frame left before the checks ran out.
    using WaitFrameSent = std::function<bool(uint64_t key, int stepMs, int maxChecks)>;
    // Put in place of the wait on the raw-link output thread (an empty function restores it).
    static void setWaitFrameSentForTesting(WaitFrameSent wait);
};
