// The subtitle frames of the output cards: the one-bit picture in packets, and the parameters
// that place it on the screen, cut it per card, colour, scroll and fade it.
#include "module/toFpgaFrame/CArmToFpgaFrameOsdSubtitle.h"

#include "module/og/freqMult/COutputGroupFreqMult.h"
#include "module/og/osd/COsdParamCalculation.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/CFramePieces.h"
#include "module/toFpgaFrame/OutputCardFrameKit.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ocf = outputcardframes;

namespace {

// Field offsets in this file are written as kBody plus the position within the body.
constexpr std::size_t kBody = tagSA2FCmdDeal::kOffsetCommand;
constexpr ESubBoardID kBackBoardType = static_cast<ESubBoardID>(0xF1);
// The largest value the three speed bytes at 72 to 74 can hold. A float represents it exactly, so
// it can serve as a clamp limit in scrollSpeed.
constexpr uint32_t kMaxSpeedValue = 0xFFFFFF;

// Writes the low half first: 0x00012345 becomes 0x2345 at `offset` and 0x0001 at `offset` + 2.
void putU32(tagSA2FCmdDeal& cmd, std::size_t offset, uint32_t value)
{
    cmd.putU16(offset, static_cast<uint16_t>(value & 0xFFFF));
    cmd.putU16(offset + 2, static_cast<uint16_t>(value >> 16));
}

// The record of the screen's text display that the cards show: the one with the smallest id.
bool shownText(const COutputGroup& screen, tagSOGOsdSubtitleInfo& osd)
{
    // The result is false both when no text is enabled and when the record can't be read, so
    // callers can't tell the two apart.
    const std::set<SOsdId> enabled = screen.getOsd()->getEnabledOsd(EOsdType_Text);
    if (enabled.empty()) {
        return false;
    }
    return screen.getOsd()->getOsdInfo(*enabled.begin(), osd);
}

// Frames a second at which the cards scroll: the screen's rate, or what frequency
// multiplication makes of it.
float scrollRate(const COutputGroup& screen)
{
    // Despite its name, frameInterval is used as a rate, not as a duration: it is multiplied below
    // and divided by 60 in scrollSpeed.
    float rate = screen.getVsync()->GetVsyncInfo().frameInterval;
    const tagSOGFreqMultInfo multiplication = screen.getFreqMult()->GetFreqMultInfo();
    if (multiplication.enable != 0) {
        // Mode 0 fixes the rate at 60 whatever the screen runs at. In other modes `multiple`
        // counts the extra frames: at 50, a value of 1 gives 100 and 2 gives 150. Above 2 the
        // screen's rate is kept.
        if (multiplication.mode == 0) {
            rate = 60;
        } else if (multiplication.multiple <= 2) {
            rate = rate * static_cast<float>(multiplication.multiple + 1);
        }
    }
    return rate;
}

// The two units let one whole number express speeds on both sides of one pixel per frame. The
// initial values, 0 pixels per frame, stand for a text that doesn't move.
struct SScrollSpeed {
    uint8_t unit = 1;  // 1: pixels per frame, 0: frames per pixel
    uint32_t value = 0;
};

// Turns the speed level into whole pixels per frame or whole frames per pixel. With text size 100
// at 60 frames a second the ratio is 0.5. Level 8 gives 0.5 * 5 + 0.5 = 3, sent as unit 1, value
// 3. Level 3 gives 2 / 0.5 + 0.5 = 4.5, cut to 4 frames, so v is 0.25 and goes out as unit 0,
// value 4.
SScrollSpeed scrollSpeed(const COutputGroup& screen, const tagSOGOsdSubtitleInfo& osd)
{
    const float rate = scrollRate(screen);
    const auto textSize = static_cast<uint16_t>(COsdParamCalculation::calTextSize(osd));
    // The ratio is 1 for text size 200 at 60 frames a second. Larger text moves further per frame,
    // and a doubled rate halves the step, so that the speed on the screen stays about the same.
    const float ratio = (static_cast<float>(textSize) / 200.0F) / (rate / 60.0F);
    spdlog::info("textSize100Speed60HzRefRatio = {}", ratio);
    spdlog::info("frameInterval = {}, textSize = {}", rate, textSize);
    const uint32_t level = osd.osdAttr.scroll.speed;
    float v = 0;
    // Without a positive rate the ratio is of no use, so v stays 0 and the result is value 0 in
    // unit 1.
    if (rate > 0) {
        if (level <= 4) {
            // Slow levels wait whole frames between pixels.
            const float frames = static_cast<float>(5 - level) / ratio + 0.5F;
            // The limits must be applied before the cast, since converting a float that is out of
            // range to an integer is undefined. A ratio of 0 makes `frames` infinite, which ends
            // up as kMaxSpeedValue; not-a-number becomes 1.
            const float bounded = std::clamp(std::isnan(frames) ? 1.0F : frames, 1.0F, float(kMaxSpeedValue));
            v = static_cast<float>(1.0 / static_cast<double>(static_cast<uint32_t>(bounded)));
        } else {
            // The 0.5 makes the later cut to an integer round to the nearest. Small text could
            // still fall below one pixel, so v is raised to 1: a ratio of 0.1 at level 5 gives
            // 0.7, which becomes 1.
            v = ratio * static_cast<float>(level - 3) + 0.5F;
            if (v < 1) {
                v = 1;
            }
        }
    }
    SScrollSpeed speed;
    // A v of exactly 1 is not caught here and goes out as one frame per pixel, which is the same
    // speed as one pixel per frame.
    if (v > 1) {
        speed.value = static_cast<uint32_t>(std::min(v, float(kMaxSpeedValue)));
    } else if (std::fabs(v) < 1e-9F) {
        speed.value = 0;
    } else {
        speed.unit = 0;
        speed.value = static_cast<uint32_t>(1.0F / v);
    }
    return speed;
}

// Finds the chips that take parameters, by link and then by board type. An empty set means that
// setSubtitleParam_ex builds nothing for the card.
std::set<SAllChipIdx> paramChips(COutputBoardSimulator& card)
{
    const CSubBoardSimulator::ChipGroups groups =
        card.getChipSimulators(static_cast<BetweenArmAndFpga1>(CArmToFpgaFrameOsdSubtitle::kParamLink));
    const auto link = groups.find(static_cast<BetweenArmAndFpga1>(CArmToFpgaFrameOsdSubtitle::kParamLink));
    if (link == groups.end()) {
        return {};
    }
    const auto chips = link->second.find(card.GetBoardType());
    return chips != link->second.end() ? chips->second : std::set<SAllChipIdx>{};
}

}  // namespace

// Cuts the padded picture into packets and hands them to `sink` card by card. `data` must hold
// `length` bytes and stay valid during the call. The row size comes from `length` / `height`;
// `width` is only logged.
void CArmToFpgaFrameOsdSubtitle::setSubtitleData_ex(const std::list<SBoard>& boards, const uint8_t* data,
                                                    uint32_t length, uint32_t width, uint32_t height,
                                                    const PieceSink& sink)
{
    // This also protects the division by `height` below.
    if (data == nullptr || length == 0 || height == 0) {
        return;
    }
    // Every row is padded to whole 40 bytes (320 pixels) with set bits. The padded picture is never
    // made: each packet copies its part of the rows.
    const uint32_t rowBits = (length / height) * 8;
    // For 1600 bytes in 32 rows a row has 50 bytes. 50 % 40 leaves 10, so 30 are added: the padded
    // row has 80 bytes and the picture 2560. If `length` is smaller than `height`, all sizes are
    // 0, no packet is made and copyPadded, which divides by the row size, is not called.
    const std::size_t rowBytes = (rowBits + 7) / 8;
    const std::size_t padding = rowBytes % kRowAlignBytes != 0 ? kRowAlignBytes - rowBytes % kRowAlignBytes : 0;
    const std::size_t paddedRow = rowBytes + padding;
    const std::size_t paddedSize = paddedRow * height;
    spdlog::info("setSubtitleData_ex len {} {} {}", length, width, height);
    spdlog::info("setSubtitleData_ex1 newLen {} {} {}", length, paddedRow * 8, height);
    spdlog::info("tarvik CArmToFpgaFrame::setSubtitleData_ex len{} width{} height{}", length, width, height);
    // Bytes [at, at + bytes) of the padded picture into `out`.
    const auto copyPadded = [&](std::size_t at, std::size_t bytes, uint8_t* out) {
        // Filling first means that padding needs no code of its own: the loop only copies the real
        // bytes over it.
        std::memset(out, 0xFF, bytes);
        // Each round handles the rest of one padded row. With rows of 50 bytes padded to 80, a
        // request for 100 bytes from 70 passes over 10 bytes of padding, copies 50 from offset 50,
        // passes over 30, then copies 10 from offset 100.
        for (std::size_t done = 0; done < bytes;) {
            const std::size_t row = (at + done) / paddedRow;
            const std::size_t column = (at + done) % paddedRow;
            const std::size_t run = std::min(bytes - done, paddedRow - column);
            if (column < rowBytes) {
                const std::size_t from = row * rowBytes + column;
                // The copy stops at the end of the request, of the real row or of `data`,
                // whichever comes first. The comparison with `from` keeps the unsigned subtraction
                // from wrapping.
                const std::size_t take = std::min({run, rowBytes - column, length > from ? length - from : 0});
                if (take > 0) {
                    std::memcpy(out + done, data + from, take);
                }
            }
            done += run;
        }
    };

    for (COutputBoardSimulator* card : ocf::cardsOf<COutputBoardSimulator*>(boards)) {
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        // Cards without a current screen, or whose screen has no text enabled, get no picture
        // data, so the display has to be enabled before this is called.
        if (screen == nullptr || screen->getOsd()->getEnabledOsd(EOsdType_Text).empty()) {
            continue;
        }
        tagSOGOsdSubtitleInfo osd;
        if (!shownText(*screen, osd)) {
            spdlog::error("tarvik CArmToFpgaFrame::setSubtitleData_ex getOsdInfo failed");
            continue;
        }
        // One collector per card, so a piece holds packets for a single card.
        CFramePieces pieces(kPieceBytes, sink);
        for (std::size_t at = 0, index = 0; at < paddedSize; at += kPacketBytes, ++index) {
            const std::size_t bytes = std::min(kPacketBytes, paddedSize - at);
            tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
            cmd.setHeader(card->GetSlotToFPGA(), card->GetBoardType(), 0, kDataBody, kCommandData, kSubCommand, 0);
            cmd.chipIdx = 0;
            // Gives the full packet capacity in bits, even for a shorter last packet. The number
            // of bytes really carried follows at 34.
            cmd.putU16(kBody + 26, static_cast<uint16_t>(kPacketBytes * 8));
            cmd.putU8(kBody + 28, 0x01);
            cmd.putU8(kBody + 29, 0x80);
            // Counts from 0 for each card.
            putU32(cmd, kBody + 30, static_cast<uint32_t>(index));
            putU32(cmd, kBody + 34, static_cast<uint32_t>(bytes));
            copyPadded(at, bytes, cmd.frame + kBody + 38);
            pieces.add(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setSubtitleData_ex"));
        }
        // The last, usually smaller, piece is only handed over here.
        pieces.flush();
    }
}

CArmToFpgaFrameOsdSubtitle::FrameList CArmToFpgaFrameOsdSubtitle::setSubtitleData_ex(const std::list<SBoard>& boards,
                                                                                     const uint8_t* data,
                                                                                     uint32_t length, uint32_t width,
                                                                                     uint32_t height)
{
    FrameList frames;
    // Collects all pieces in memory, which gives up the saving that the sink version offers for
    // large pictures or many cards.
    setSubtitleData_ex(boards, data, length, width, height,
                       [&frames](FrameList piece) { frames.splice(frames.end(), piece); });
    return frames;
}

void CArmToFpgaFrameOsdSubtitle::setSubtitleData_ex(const std::vector<std::shared_ptr<COutputGroup>>& screens,
                                                    const uint8_t* data, uint32_t length, uint32_t width,
                                                    uint32_t height, const PieceSink& sink)
{
    for (const auto& screen : screens) {
        if (screen != nullptr) {
            // The screens are handled one after the other, each with the same picture. The sink
            // isn't told where one screen ends and the next begins.
            setSubtitleData_ex(screen->getOutputPort()->getOutputBoardKeys(), data, length, width, height, sink);
        }
    }
}

CArmToFpgaFrameOsdSubtitle::FrameList CArmToFpgaFrameOsdSubtitle::setSubtitleData_ex(
    const std::vector<std::shared_ptr<COutputGroup>>& screens, const uint8_t* data, uint32_t length, uint32_t width,
    uint32_t height)
{
    FrameList frames;
    setSubtitleData_ex(screens, data, length, width, height,
                       [&frames](FrameList piece) { frames.splice(frames.end(), piece); });
    return frames;
}

// Builds one frame per parameter chip of each card, followed at once by its copies for the back
// board. `enable` 0 produces the same frames with the display switched off, which is how
// CArmToFpgaFrameOsdParam turns the layer off.
CArmToFpgaFrameOsdSubtitle::FrameList CArmToFpgaFrameOsdSubtitle::setSubtitleParam_ex(const std::list<SBoard>& boards,
                                                                                      uint8_t enable)
{
    FrameList frames;
    CBackBoardSimulator* back = ocf::backBoard();
    if (back == nullptr) {
        return frames;
    }
    const std::vector<uint8_t> backChips = back->getChipIdxToFpga(kParamLink, 0);
    for (COutputBoardSimulator* card : ocf::cardsOf<COutputBoardSimulator*>(boards)) {
        // Falling back to the last screen lets a card that was just taken out of its screen still
        // be switched off, with that screen's number in the header.
        const std::shared_ptr<COutputGroup> screen = ocf::screenOrLast(*card);
        tagSOGOsdSubtitleInfo osd;
        // The null test must come first, as shownText needs a screen. When this is false the frame
        // is still built, and `shown` later keeps scrollSpeed from being called.
        const bool shown = screen != nullptr && shownText(*screen, osd);
        const std::set<SAllChipIdx> chips = paramChips(*card);
        for (const SAllChipIdx chip : chips) {
            tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
            cmd.setHeader(card->GetSlotToFPGA(), card->GetBoardType(), chip.getValue(), kParamBody, kCommandParam,
                          kSubCommand, 0, screen != nullptr,
                          screen != nullptr ? screen->getOutputGroupIdx().getValue() : uint8_t(0));
            cmd.chipIdx = 0;
            cmd.interval = kCardParamIntervalUs;
            const tagSOGOsdAttrInfo& attr = osd.osdAttr;
            const tagSOGOsdTextParam& text = osd.textParam;
            // The bitwise "and" means that both sides must have the bit set: 1 and 1 give 1, while
            // a disabled record or an `enable` of 0 gives 0.
            const auto enabled = static_cast<uint8_t>(static_cast<uint32_t>(attr.enable) & enable);
            cmd.putU8(kBody + 18, enabled);
            cmd.putU8(kBody + 20, attr.transparency != 0 ? 1 : 0);
            cmd.putU16(kBody + 23, attr.pictureSize.width);
            cmd.putU16(kBody + 25, attr.pictureSize.height);
            cmd.putU8(kBody + 27, 0x01);
            // The clip is this card's part of the display; the rectangle from 39 on is the whole
            // display and is the same for all cards of the screen.
            const outputcardframes::SOsdClip clip = outputcardframes::osdClipOnCard(*card, osd.osdAttr);
            cmd.putU16(kBody + 31, clip.x);
            cmd.putU16(kBody + 33, clip.width);
            cmd.putU16(kBody + 35, clip.y);
            cmd.putU16(kBody + 37, clip.height);
            cmd.putU16(kBody + 39, attr.display.x);
            cmd.putU16(kBody + 41, attr.display.width);
            cmd.putU16(kBody + 43, attr.display.y);
            cmd.putU16(kBody + 45, attr.display.height);
            cmd.putU8(kBody + 51, text.fontColor.bitWidth);
            // Only the original-gray bit is let through; other flag bits of the font colour don't
            // reach the card.
            cmd.putU8(kBody + 52, text.fontColor.flag & tagSOGOsdColor::kOriginalGray);
            cmd.putU16(kBody + 53, text.fontColor.r);
            cmd.putU16(kBody + 55, text.fontColor.g);
            cmd.putU16(kBody + 57, text.fontColor.b);
            cmd.putU8(kBody + 59, text.backColor.bitWidth);
            // The cards read bit 1 as "background shown".
            cmd.putU8(kBody + 60, static_cast<uint8_t>((text.backColor.flag & 0x03) ^ tagSOGOsdColor::kTransparent));
            cmd.putU16(kBody + 61, text.backColor.r);
            cmd.putU16(kBody + 63, text.backColor.g);
            cmd.putU16(kBody + 65, text.backColor.b);
            spdlog::info(
                "tarvik CArmToFpgaFrame::setSubtitleParam_ex setSubtitleParam slot{}.clip.x {} y{} w{} h{} "
                "enable{}",
                card->GetSlot(), clip.x, clip.y, clip.width, clip.height, enabled);
            // Scrolling needs both the switch and a speed other than 0. Otherwise the enable byte
            // and the speed value are both sent as 0, whatever scrollSpeed works out.
            const bool scrolls = attr.scroll.enable != 0 && attr.scroll.speed != 0;
            cmd.putU8(kBody + 69, scrolls ? attr.scroll.enable : 0);
            // Bit 0 carries the direction and bit 1 vertical text, so vertical text with a
            // non-zero direction gives 3.
            cmd.putU8(kBody + 70,
                      static_cast<uint8_t>((attr.scroll.direction != 0 ? 1 : 0) + (text.vertical() ? 2 : 0)));
            const SScrollSpeed speed = shown ? scrollSpeed(*screen, osd) : SScrollSpeed{};
            spdlog::info("calcu osd scroll speed = {}", speed.value);
            cmd.putU8(kBody + 71, speed.unit);
            // The speed goes out as 24 bits, the low 16 at 72 and the top 8 at 74: 0x012345 is
            // written as 0x2345 and 0x01.
            const uint32_t value = scrolls ? speed.value & kMaxSpeedValue : 0;
            cmd.putU16(kBody + 72, static_cast<uint16_t>(value & 0xFFFF));
            cmd.putU8(kBody + 74, static_cast<uint8_t>(value >> 16));
            spdlog::info("tarvik osdInfo.osdAttr.scroll.speed {} osdInfo.osdAttr.scroll.enable{}", attr.scroll.speed,
                         attr.scroll.enable);
            cmd.putU8(kBody + 75, attr.transparency != 0 ? 1 : 0);
            // Opacity in 1.7 fixed point; a transparency above 100 is fully transparent.
            const double opacity = std::max(0, 100 - int(attr.transparency)) / 100.0;
            // The whole part is 1 only at transparency 0, which gives 0x80. Transparency 30 gives
            // 0.7 * 128 = 89.6, cut to 89, so the byte is 0x59.
            const auto whole = static_cast<uint8_t>(opacity);
            const auto fraction = static_cast<uint8_t>((opacity - whole) * 128);
            cmd.putU8(kBody + 76, static_cast<uint8_t>((whole << 7) | (fraction & 0x7F)));
            frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setSubtitleParam_ex"));

            for (const uint8_t backChip : backChips) {
                // Copied from the finished frame, so each field has to be set before this point.
                // The interval is then cleared, leaving the pause with the card frame alone, and
                // chipIdx is set to 0 as in the original frame.
                tagSA2FCmdDeal copy = ocf::readdressed(cmd, ocf::kBackBoardSlot, kBackBoardType, backChip);
                copy.interval = 0;
                copy.chipIdx = 0;
                frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(copy, "setSubtitleParam_ex"));
            }
        }
    }
    return frames;
}
