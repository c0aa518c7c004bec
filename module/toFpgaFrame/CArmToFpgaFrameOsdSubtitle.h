#pragma once

#include "core/interface/SBoardHotPlug.h"
#include "core/interface/SFrameWrapper.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class COutputGroup;

// The frames that carry a screen's subtitle to its output cards: the one-bit picture, cut into
// packets (command 0x65/0x02), and the subtitle parameters (command 0x66/0x02: where the picture
// lies, which part of it each card shows, colours, scrolling, opacity). Built, not sent.
class CArmToFpgaFrameOsdSubtitle {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;
    // Takes one piece of picture packets; the builder goes on only once it has returned.
    using PieceSink = std::function<void(FrameList piece)>;

    static constexpr uint8_t kCommandData = 0x65;
    static constexpr uint8_t kCommandParam = 0x66;
    static constexpr uint8_t kSubCommand = 0x02;
    static constexpr std::size_t kPacketBytes = 1280;
    static constexpr std::size_t kRowAlignBytes = 40;
    static constexpr uint16_t kDataBody = 1318;
    static constexpr uint16_t kParamBody = 83;
    // The ARM-to-FPGA link of the subtitle parameters.
    static constexpr uint8_t kParamLink = 102;
    static constexpr uint32_t kCardParamIntervalUs = 500;
    // A piece of picture packets ends once its frames reach this many bytes, so that a long text on
    // many cards never lies in memory as packets all at once.
    static constexpr std::size_t kPieceBytes = std::size_t{4} * 1024 * 1024;

    // The picture (rows of (width + 7) / 8 bytes, bit 0 the leftmost pixel) to every present output
    // card among `boards` whose screen shows a text display; every card gets all packets.
    static FrameList setSubtitleData_ex(const std::list<SBoard>& boards, const uint8_t* data, uint32_t length,
                                        uint32_t width, uint32_t height);
    static FrameList setSubtitleData_ex(const std::vector<std::shared_ptr<COutputGroup>>& screens, const uint8_t* data,
                                        uint32_t length, uint32_t width, uint32_t height);
    // The same packets in the same order, handed to `sink` in pieces of about kPieceBytes at most,
    // a piece never holding two cards' packets. Only the piece being built is held.
    static void setSubtitleData_ex(const std::list<SBoard>& boards, const uint8_t* data, uint32_t length,
                                   uint32_t width, uint32_t height, const PieceSink& sink);
    static void setSubtitleData_ex(const std::vector<std::shared_ptr<COutputGroup>>& screens, const uint8_t* data,
                                   uint32_t length, uint32_t width, uint32_t height, const PieceSink& sink);
    // The parameters of each card's chips, each followed by its copies to the back board; none
    // without a back board.
    static FrameList setSubtitleParam_ex(const std::list<SBoard>& boards, uint8_t enable);
};
