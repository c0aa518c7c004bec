/*
 * Builds the frames that place a screen's picture display on its output cards, and the packets
 * that carry its pixels. Parameters are built per card and parameter chip, each card frame being
 * followed by copies for the back board. Pixels take another path: a reader walks the stored
 * picture, each read fills one packet, and CFramePieces groups a card's packets for the sink. The
 * overloads that return a list or take a screen all end in that one sink version. The two paths
 * share no state, so the caller decides when each is used.
 */
#include "module/toFpgaFrame/CArmToFpgaFrameOsdPic.h"

#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/osd/osdPicture/CPic2BuffSingleLine.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/CFramePieces.h"
#include "module/toFpgaFrame/OutputCardFrameKit.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ocf = outputcardframes;

namespace {

constexpr std::size_t kBody = tagSA2FCmdDeal::kOffsetCommand;
constexpr ESubBoardID kBackBoardType = static_cast<ESubBoardID>(0xF1);
// Offset of the picture header behind the FPGA header, and its size.
constexpr std::size_t kPictureHeader = 16;
// The header fills bytes 16 to 53 of the frame, so pixels start at byte 54. The last field written
// below, a 16-bit value at 52, ends just before them.
constexpr std::size_t kPictureHeaderSize = 38;

// Looks up the chips in two steps, first by link and then by the card's own board type. If either
// is missing the set is empty, and setOsdPicParam_ex then builds no frame for the card, not even
// the back board copies.
std::set<SAllChipIdx> paramChips(COutputBoardSimulator& card)
{
    const auto link = static_cast<BetweenArmAndFpga1>(CArmToFpgaFrameOsdPic::kParamLink);
    const CSubBoardSimulator::ChipGroups groups = card.getChipSimulators(link);
    const auto found = groups.find(link);
    if (found == groups.end()) {
        return {};
    }
    const auto chips = found->second.find(card.GetBoardType());
    return chips != found->second.end() ? chips->second : std::set<SAllChipIdx>{};
}

// Opacity in unsigned 1.7 fixed point.
uint8_t opacityByte(uint8_t transparency)
{
    // Transparency is a percentage, turned round here into opacity. For 30, opacity is 0.7, the
    // whole part 0 and the fraction 0.7 * 128 = 89.6, cut to 89, which gives 0x59. For 0, opacity
    // is 1.0 and the byte is 0x80.
    const float opacity = static_cast<float>(100 - int(transparency)) / 100.0F;
    const float whole = std::floor(opacity);
    const auto fraction = static_cast<uint8_t>((opacity - whole) * 128);
    return static_cast<uint8_t>(((static_cast<int>(whole) & 1) << 7) | (fraction & 0x7F));
}

}  // namespace

CArmToFpgaFrameOsdPic::FrameList CArmToFpgaFrameOsdPic::setOsdPicParam_ex(const std::list<SBoard>& boards,
                                                                          uint8_t enable)
{
    FrameList frames;
    const auto cards = ocf::cardsOf<COutputBoardSimulator*>(boards);
    CBackBoardSimulator* back = ocf::backBoard();
    if (back == nullptr) {
        return frames;
    }
    // Asked once, because the back board's chips are the same for every card in the loop.
    const std::vector<uint8_t> backChips = back->getChipIdxToFpga(kParamLink, 0);
    for (COutputBoardSimulator* card : cards) {
        tagSOGOsdPicInfo osd;
        const std::shared_ptr<COutputGroup> screen = ocf::screenOrLast(*card);
        if (screen != nullptr) {
            // Of several enabled pictures the first in the set's order is used. With none enabled
            // `osd` keeps its initial values, and the frames are still built from those.
            const std::set<SOsdId> enabled = screen->getOsdPic()->getEnabledOsd(EOsdType_Picture);
            if (!enabled.empty()) {
                screen->getOsdPic()->getOsdInfo(*enabled.begin(), osd);
            }
        }
        const tagSOGOsdAttrInfo& attr = osd.osdAttr;
        const outputcardframes::SOsdClip clip = outputcardframes::osdClipOnCard(*card, osd.osdAttr);
        // `enable` can only hold a display back: 0 forces it off, while any other value passes on
        // the display's own setting. A display that is disabled in its record therefore stays off.
        const uint8_t onOff = enable != 0 ? static_cast<uint8_t>(attr.enable) : uint8_t(0);
        const uint8_t seeThrough = attr.transparency != 0 ? 1 : 0;
        for (const SAllChipIdx chip : paramChips(*card)) {
            tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
            cmd.setHeader(card->GetSlotToFPGA(), card->GetBoardType(), chip.getValue(), kParamBody, kCommandParam,
                          kSubCommand, 0, screen != nullptr,
                          screen != nullptr ? screen->getOutputGroupIdx().getValue() : uint8_t(0));
            cmd.putU8(34, onOff);
            cmd.putU8(36, seeThrough);
            cmd.putU16(39, attr.pictureSize.width);
            cmd.putU16(41, attr.pictureSize.height);
            cmd.putU8(43, 8);
            // Two rectangles go out: first the part that falls on this card, then, from 55 on, the
            // whole display as the record gives it. Only the first depends on the card.
            cmd.putU16(47, clip.x);
            cmd.putU16(49, clip.width);
            cmd.putU16(51, clip.y);
            cmd.putU16(53, clip.height);
            cmd.putU16(55, attr.display.x);
            cmd.putU16(57, attr.display.width);
            cmd.putU16(59, attr.display.y);
            cmd.putU16(61, attr.display.height);
            cmd.putU8(91, seeThrough);
            cmd.putU8(92, opacityByte(attr.transparency));
            cmd.interval = kCardParamIntervalUs;
            spdlog::info("setOsdPicParam_ex slot{} clip x{} y{} w{} h{} enable{}", card->GetSlot(), clip.x, clip.y,
                         clip.width, clip.height, onOff);
            spdlog::error("opacity is {}", attr.transparency);
            frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setOsdPicParam_ex"));
            for (const uint8_t backChip : backChips) {
                // The copy is made from the finished card frame, so the fields set above must be
                // complete before this line. The 500 microsecond interval stays with the card
                // frame; the copies carry 0.
                tagSA2FCmdDeal copy = ocf::readdressed(cmd, ocf::kBackBoardSlot, kBackBoardType, backChip);
                copy.interval = 0;
                frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(copy, "setOsdPicParam_ex"));
            }
        }
    }
    spdlog::error("res size is {}", frames.size());
    return frames;
}

CArmToFpgaFrameOsdPic::FrameList CArmToFpgaFrameOsdPic::sendOsdImageData_ex(const std::list<SBoard>& boards,
                                                                            SOsdId osdId)
{
    FrameList frames;
    // The sink collects every piece into one list, so the whole picture for all cards is in memory
    // at the end. A failed read empties the list, which leaves the caller with all packets or
    // none.
    if (!sendOsdImageData_ex(boards, osdId, [&frames](FrameList piece) { frames.splice(frames.end(), piece); })) {
        frames.clear();
    }
    return frames;
}

CArmToFpgaFrameOsdPic::FrameList CArmToFpgaFrameOsdPic::sendOsdImageData_ex(const std::shared_ptr<COutputGroup>& screen,
                                                                            SOsdId osd)
{
    if (screen == nullptr) {
        return {};
    }
    return sendOsdImageData_ex(screen->getOutputPort()->getOutputBoardKeys(), osd);
}

bool CArmToFpgaFrameOsdPic::sendOsdImageData_ex(const std::list<SBoard>& boards, SOsdId osdId, const PieceSink& sink)
{
    const auto cards = ocf::cardsOf<COutputBoardSimulator*>(boards);
    spdlog::info("sendOsdImageData_ex cards {}", cards.size());
    for (COutputBoardSimulator* card : cards) {
        // Only the current screen counts here. The parameter frames also accept a card's last
        // screen, but a card without a screen gets no pixels.
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        if (screen == nullptr) {
            continue;
        }
        tagSOGOsdPicInfo osd;
        screen->getOsdPic()->getOsdInfo(osdId, osd);
        const std::string source = screen->getOsdPic()->getStoreOsdSrcImgFilePath(osdId);
        // A missing picture file passes over this card only and does not turn the result into
        // false.
        if (source.empty() || !CFileHandler::FileExist(source)) {
            continue;
        }
        // The shown pixels are looked up in the decoded picture as the packets are made: no copy
        // of the crop or of the shown size is drawn.
        CPic2BuffSingleLine reader;
        const tagSOGOsdRect& tailor = osd.picParam.tailor;
        if (!reader.LoadShownPicture(source, tailor.x, tailor.y, tailor.width, tailor.height, osd.osdAttr.display.width,
                                     osd.osdAttr.display.height)) {
            spdlog::error("sendOsdImageData_ex load Pic File failed!!!");
            continue;
        }
        // Created anew for each card, which is what keeps two cards' packets out of one piece.
        CFramePieces pieces(kPieceBytes, sink);
        // Eight bits wide, so packet 256 is numbered 0 again; the x and y written at 46 and 48
        // tell where its pixels belong.
        uint8_t packetNumber = 0;
        while (!reader.IsReadEnd(0)) {
            tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
            // The position has to be taken before the read, which moves the reader on to the next
            // pixels.
            const uint32_t x = reader.GetPixelOffsetX();
            const uint32_t y = reader.GetPixelOffsetY();
            // Goes in as the wish, 342 pixels or 1026 bytes, and comes back as the number read.
            // The body length and the size fields below are worked out from the returned value.
            uint32_t count = kPixelsPerPacket;
            uint8_t* payload = cmd.frame + kPictureHeader + kPictureHeaderSize;
            if (!reader.ReadPicDataLiner(count, payload, 3 * kPixelsPerPacket)) {
                // Unlike a picture that fails to load, a failed read ends the whole call, so the
                // cards after this one get nothing either.
                return false;
            }
            // The payload area was read whole; only the count pixels read belong to the packet.
            cmd.setHeader(card->GetSlot(), card->GetBoardType(), 0,
                          static_cast<uint16_t>(3 * count + kPictureHeaderSize), kCommandData, kSubCommand, 0, true,
                          screen->getOutputGroupIdx().getValue());
            cmd.interval = kDataIntervalUs;
            cmd.putU8(18, packetNumber);
            cmd.putU16(42, static_cast<uint16_t>(count));
            cmd.putU8(44, 8);
            cmd.putU16(46, static_cast<uint16_t>(x));
            cmd.putU16(48, static_cast<uint16_t>(y));
            // The payload size in bytes is split into a low and a high half. A full packet of 342
            // pixels gives 1026 in the low half and 0 in the high one.
            cmd.putU16(50, static_cast<uint16_t>((3 * count) & 0xFFFF));
            cmd.putU16(52, static_cast<uint16_t>((3 * count) >> 16));
            pieces.add(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "sendOsdImageData_ex"));
            ++packetNumber;
        }
        // Hands over the last piece, which as a rule has not reached kPieceBytes. Without this
        // call the end of the picture would not get to the sink.
        pieces.flush();
    }
    return true;
}

bool CArmToFpgaFrameOsdPic::sendOsdImageData_ex(const std::shared_ptr<COutputGroup>& screen, SOsdId osd,
                                                const PieceSink& sink)
{
    // No screen means nothing to build, which counts as success.
    return screen == nullptr || sendOsdImageData_ex(screen->getOutputPort()->getOutputBoardKeys(), osd, sink);
}
