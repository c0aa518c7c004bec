// How the output cards present the video they send: a screen's HDR signalling,
// a video output card's output timing and the settings of its HDMI transmitter.
#include "core/edid/videoTimingMatcher.h"
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <optional>

namespace {
constexpr uint8_t kCommandHdr = 0x30;
constexpr uint16_t kHdrBodyLength = 88;
constexpr uint8_t kCommandTiming = 0x68;
constexpr uint16_t kTimingBodyLength = 30;
constexpr uint8_t kCommandIT6615 = 0x2F;
constexpr uint16_t kIT6615BodyLength = 89;
// Body offsets in this file count from the command byte.
constexpr std::size_t kBody = tagSA2FCmdDeal::kOffsetCommand;

// Off still sends a frame, one without the HDR fields. Modes other than this and the two below
// send nothing.
constexpr uint8_t kHdrModeOff = 0;
constexpr uint8_t kHdrModeFixed = 2;
// The HDR values are copied from the input port that the screen's HDR record names.
constexpr uint8_t kHdrModeFromInput = 16;

// Video output card types the frames tell apart (0xA0, the DVI card, takes
// the defaults).
constexpr uint8_t kHDMI1_4x4 = 0xA4;
constexpr uint8_t kHDMI1_3x6 = 0xA5;
constexpr uint8_t kHDBaseTx4Out = 0xA8;
constexpr uint8_t kHDMI2_0x1 = 0xB1;
constexpr uint8_t kHDMI2_0x2 = 0xB2;

// Pixels from which an HDMI 2.0 output counts as large.
constexpr uint32_t kLargeOutputPixels = 1310720;

// Mastering primaries and white point of the fixed HDR signalling, as the
// chromaticity values go on the wire (green, blue, red, white; x then y).
constexpr uint8_t kFixedHdrPrimaries[16] = {0x00, 0x00, 0x00, 0x3D, 0x9F, 0x24, 0xDA, 0x8A,
                                            0xB3, 0x1A, 0xEB, 0x09, 0x09, 0x3D, 0x47, 0x40};

// What the frames read of a card's EDID record.
struct SOutputFormat {
    uint32_t pixels = 0;    // width x height
    uint8_t depth = 0;      // flag bits 0-1
    uint8_t depthCode = 0;  // flag bits 6-7
};

// Splits the flag byte and multiplies the size. A flag of 0x81 gives depth 1 (bits 0-1) and
// depthCode 2 (bits 6-7).
SOutputFormat outputFormat(const tagSVibVideoEDID& edid)
{
    SOutputFormat format;
    // Widened before multiplying: 3840 x 2160 = 8294400 does not fit 16 bits.
    format.pixels = uint32_t(edid.width) * uint32_t(edid.height);
    format.depth = static_cast<uint8_t>(edid.flag & 0x3);
    format.depthCode = static_cast<uint8_t>((edid.flag >> 6) & 0x3);
    return format;
}

// The colour space a video output card sends in (2: YCbCr 4:2:0 on the large
// HDMI 2.0 formats and on deep colour of the HDMI 1.4 cards). The HDBaseT
// card takes its own code in the transmitter frame and 0 in the HDR frame.
uint8_t outputColorSpace(ESubBoardID type, const SOutputFormat& format, bool forTransmitter)
{
    switch (static_cast<uint8_t>(type)) {
        case kHDMI2_0x1:
        case kHDMI2_0x2: {
            // Two sizes, such as 4096 x 2048 and 1920 x 1080, stay at 0 when the depth is 1. So
            // 1920 x 1080 gives 0 at depth 1 but 2 at depth 2, while 3840 x 2160 gives 2 at depth
            // 1 already.
            const bool exception = (format.pixels == 8388608 || format.pixels == 2073600) && format.depth == 1;
            // Depth 0 always gives 0, and so does a small format: 1280 x 720 is 921600 pixels,
            // below the limit.
            return format.pixels >= kLargeOutputPixels && format.depth != 0 && !exception ? 2 : 0;
        }
        case kHDMI1_4x4:
        // No pixel test on these cards; a depth other than 0 is enough.
        case kHDMI1_3x6: return format.depth != 0 ? 2 : 0;
        case kHDBaseTx4Out: return forTransmitter ? format.depthCode : 0;
        default: return 0;
    }
}

// The chip that carries a card's video interface: the control chip where the
// card has one, else the chip after its port chips.
uint8_t interfaceChip(COutputBoardSimulator& card)
{
    // A card that is not a video output card, or has no control chip, falls through to the count
    // below.
    if (auto* video = dynamic_cast<CVideoOutputBoardSimulator*>(&card)) {
        if (CChipSimulator* chip = video->getCtrlVideoInterfacArmChip()) {
            return chip->getChipKey().allChipIdx.getValue();
        }
    }
    // A port map of 4 entries gives chip 5.
    return static_cast<uint8_t>(card.GetPortWithChipIdx().size() + 1);
}

// The HDR information of the port a mode-16 record names, if there is one.
std::optional<tagSVibVideoHDRInfo> sourceHdrInfo(const tagSOGHDR& hdr)
{
    auto* board = CDeviceSimulator::getInstance()->getSubBoardSimulator<CSubBoardSimulator*>(
        hdr.sourceSlot, static_cast<ESubBoardID>(hdr.sourceBoardType), 1);
    // The cast of a null board is null too, so one test covers an empty slot and a card that is
    // not an input card.
    auto* input = dynamic_cast<CInputBoardSimulator*>(board);
    if (input == nullptr) {
        return std::nullopt;
    }
    CInputPortSimulator* port = input->getPortSimulator<CInputPortSimulator*>(hdr.videoIndex);
    // A missing port and a port without a source both end as no information, and
    // setOutputVideoHDR_ex then skips the card.
    CVideoSource* source = port != nullptr ? port->getVideoSource() : nullptr;
    if (source == nullptr) {
        return std::nullopt;
    }
    return source->GetHdrInfo();
}

// A block that would run past the end of the frame is left out whole, not cut short.
void putBytes(tagSA2FCmdDeal& cmd, std::size_t offset, const void* bytes, std::size_t size)
{
    if (offset + size <= tagSA2FCmdDeal::kMaxFrame) {
        std::memcpy(cmd.frame + offset, bytes, size);
    }
}

// Fills the HDR part of a body from a source's HDR information.
void putSourceHdr(tagSA2FCmdDeal& cmd, const tagSVibVideoHDRInfo& info)
{
    const tagSVibVideoHDR10Metadata& meta = info.metadata;
    cmd.putU8(kBody + 24, 1);
    cmd.putU8(kBody + 25, info.colorSpace);
    cmd.putU8(kBody + 26, info.colorimetry);
    cmd.putU8(kBody + 27, info.grayRange);
    cmd.putU8(kBody + 35, meta.EOTFRange);
    // Green, blue, red, white: the same order as kFixedHdrPrimaries.
    const tagSCordinate primaries[4] = {meta.GreenPrimary, meta.BluePrimary, meta.RedPrimary, meta.WhitePoint};
    for (std::size_t i = 0; i < 4; ++i) {
        // Each point takes four bytes, x before y: red, i = 2, has x at 44 and y at 46.
        cmd.putU16(kBody + 36 + 4 * i, primaries[i].x);
        cmd.putU16(kBody + 38 + 4 * i, primaries[i].y);
    }
    cmd.putU16(kBody + 52, meta.MaxMasteringLuminance);
    cmd.putU16(kBody + 54, meta.MinMasteringLuminance);
    cmd.putU16(kBody + 56, meta.MaxContentLightLevel);
    cmd.putU16(kBody + 58, meta.MaxFrameAverageLightLevel);
}

// The frame of `body` to `chip`; the request's own chip index stays 0.
std::shared_ptr<SFrameWrapper> cardFrame(uint8_t chip, const tagSA2FCmdDeal& body, const std::string& text)
{
    // Works on a copy, so the caller can address the same body to one chip after another.
    tagSA2FCmdDeal cmd = body;
    cmd.frame[tagSA2FCmdDeal::kOffsetChipIdx] = chip;
    cmd.chipIdx = 0;
    return CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, text);
}
}  // namespace

// Joins the frames of each screen's boards in screen order and logs once at the end; the version
// for boards does not log.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setOutputVideoHDR_ex(
    std::vector<std::shared_ptr<COutputGroup>> outputGroups)
{
    FrameList frames;
    for (const auto& screen : outputGroups) {
        if (screen != nullptr) {
            frames.splice(frames.end(), setOutputVideoHDR_ex(screen->getOutputPort()->getOutputBoardKeys()));
        }
    }
    log("setOutputVideoHDR_ex");
    return frames;
}

// Sends at most one frame for each card, with a body chosen by the HDR mode of its screen. A card
// that has lost its screen still follows its last one, so its signalling can be updated; a card
// that never had one is skipped.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setOutputVideoHDR_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    for (COutputBoardSimulator* card :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<COutputBoardSimulator*>(boards, 1)) {
        std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        if (screen == nullptr) {
            screen = card->getLastOutputGroup();
        }
        if (screen == nullptr) {
            continue;
        }
        const tagSOGHDR hdr = screen->getColor()->GetOGHdr();
        const ESubBoardID type = card->GetBoardType();
        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        cmd.setHeader(card->GetSlotToFPGA(), type, 0, kHdrBodyLength, kCommandHdr, 0);
        if (hdr.mode == kHdrModeFromInput) {
            const std::optional<tagSVibVideoHDRInfo> info = sourceHdrInfo(hdr);
            // Without source information no frame goes out for this card, and the loop goes on
            // with the next.
            if (!info) {
                continue;
            }
            putSourceHdr(cmd, *info);
        } else if (hdr.mode == kHdrModeFixed) {
            auto* video = dynamic_cast<CVideoOutputBoardSimulator*>(card);
            // The EDID read below exists on video output cards only, so both the board type and
            // the object's class must agree.
            if (!CSubBoardSimulator::isVideoOutputBoard(type) || video == nullptr) {
                continue;
            }
            cmd.putU8(kBody + 24, 1);
            // Passing false makes the HDBaseT card report 0 here, where its transmitter frame
            // reports the depth code.
            cmd.putU8(kBody + 25, outputColorSpace(type, outputFormat(video->getVideoEDID().edid), false));
            cmd.putU8(kBody + 26, 0x17);
            cmd.putU8(kBody + 27, 2);
            cmd.putU8(kBody + 35, 2);
            // Fills offsets 36 to 51, the place where putSourceHdr writes the primaries of a
            // source. The four light levels behind them are not set in this mode.
            putBytes(cmd, kBody + 36, kFixedHdrPrimaries, sizeof(kFixedHdrPrimaries));
            // setHeader was called without a screen, so the flag and the index are written into
            // the frame directly, and for this mode alone.
            cmd.frame[tagSA2FCmdDeal::kOffsetScreenFlag] = 1;
            cmd.frame[tagSA2FCmdDeal::kOffsetScreenIdx] = screen->getOutputGroupIdx().getValue();
        } else if (hdr.mode != kHdrModeOff) {
            continue;
        }
        // The HDBaseT card is addressed at chip 0, the other cards at the chip that carries their
        // video interface.
        const uint8_t chip = static_cast<uint8_t>(type) == kHDBaseTx4Out ? 0 : interfaceChip(*card);
        frames.push_back(cardFrame(chip, cmd, "setOutputVideoHDR_ex"));
    }
    return frames;
}

// Computes one timing for each video output card from its EDID and sends the same body to chip 0,
// to each chip of the port map and to the control chip if there is one. Four map entries and a
// control chip make 6 frames.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setOutputVideoTiming_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    for (CVideoOutputBoardSimulator* card :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<CVideoOutputBoardSimulator*>(boards, 1)) {
        // Port 0 supplies the port type for the whole card, so a card without it is skipped.
        COutputPortSimulator* port0 = card->getPortSimulator<COutputPortSimulator*>(0);
        if (port0 == nullptr) {
            continue;
        }
        // Only the first port with a screen is synchronised; the break keeps later ports from
        // doing it again.
        for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
            if (std::shared_ptr<COutputGroup> screen = port->getOutputGroup()) {
                // A video-port screen first takes its input's frame rate into the card's EDID.
                screen->SyncInOut(screen->getVsync()->GetVsyncInfo());
                break;
            }
        }
        // Must be read after SyncInOut, which may have changed the frame rate in it.
        const tagSVibVideoEDID edid = card->getVideoEDID().edid;
        spdlog::info("qmd_lcd timing edidFreq {}", edid.freq);
        const EVideoPortType portType = port0->GetPortType();
        tagSBlankTiming timing;
        CalVideoTiming(portType, 0, CSubBoardSimulator::getVideoEdidType(portType, 0), &edid, &timing);
        // The EDID holds the rate in hundredths: 5994 becomes 59.94.
        const int vic = GetVICFromVideoTiming(edid.width, edid.height, static_cast<float>(edid.freq) / 100.0F);

        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        cmd.setHeader(card->GetSlotToFPGA(), card->GetBoardType(), 0, kTimingBodyLength, kCommandTiming, 0);
        cmd.putU8(kBody + 2, 0xFF);
        cmd.putU8(kBody + 4, 1);
        cmd.putU8(kBody + 5, static_cast<uint8_t>(vic));
        // The fraction goes first and the whole number second: 5994 puts 94 in byte 6 and 59 in
        // byte 7.
        cmd.putU8(kBody + 6, static_cast<uint8_t>(edid.freq % 100));
        cmd.putU8(kBody + 7, static_cast<uint8_t>(edid.freq / 100));
        // Divided to fit the 16-bit field: a pixelClk of 148500000 goes out as 14850.
        cmd.putU16(kBody + 8, static_cast<uint16_t>(timing.pixelClk / 10000));
        cmd.putU16(kBody + 10, timing.hPixel);
        cmd.putU16(kBody + 12, timing.hBlank);
        cmd.putU16(kBody + 14, timing.vLine);
        cmd.putU16(kBody + 16, timing.vBlank);
        cmd.putU16(kBody + 18, timing.hFrontPorch);
        cmd.putU16(kBody + 20, timing.hSync);
        cmd.putU16(kBody + 22, timing.vFrontPorch);
        cmd.putU16(kBody + 24, timing.vSync);

        const auto chips = card->GetPortWithChipIdx();
        frames.push_back(cardFrame(0, cmd, "setOutputVideoTiming_ex"));
        for (const auto& entry : chips) {
            frames.push_back(cardFrame(entry.first.getValue(), cmd, "setOutputVideoTiming_ex"));
        }
        // Logs the port map size plus one for each card, also when there is no control chip; the
        // frame below takes its index from the chip itself.
        spdlog::debug("CArmToFpgaFrame::setOutputVideoTiming_ex armChipIdx {}", chips.size() + 1);
        if (CChipSimulator* ctrl = card->getCtrlVideoInterfacArmChip()) {
            frames.push_back(cardFrame(ctrl->getChipKey().allChipIdx.getValue(), cmd, "setOutputVideoTiming_ex"));
        }
    }
    log("setOutputVideoTiming_ex");
    return frames;
}

// Sends the transmitter settings to the same receivers as the timing frames. Only a card with a
// current screen is served; there is no fallback to the last one as in setOutputVideoHDR_ex.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setIT6615IOParam_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    for (CVideoOutputBoardSimulator* card :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<CVideoOutputBoardSimulator*>(boards, 1)) {
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        if (screen == nullptr) {
            continue;
        }
        const ESubBoardID type = card->GetBoardType();
        const SOutputFormat format = outputFormat(card->getVideoEDID().edid);
        uint8_t large = 0;
        uint8_t second = 0;
        switch (static_cast<uint8_t>(type)) {
            case kHDMI2_0x1:
            case kHDMI2_0x2:
                // On HDMI 2.0 cards both flags follow the size: 1920 x 1080 is 2073600 pixels and
                // sets them, 1280 x 720 leaves them 0.
                large = format.pixels >= kLargeOutputPixels ? 1 : 0;
                second = large;
                break;
            case kHDMI1_4x4:
            case kHDMI1_3x6:
            // These cards set the second flag at any size and keep the first at 0. Types not named
            // here, such as the DVI card, send 0 for both.
            case kHDBaseTx4Out: second = 1; break;
            default: break;
        }
        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        cmd.setHeader(card->GetSlotToFPGA(), type, 0, kIT6615BodyLength, kCommandIT6615, 0, 1, true,
                      screen->getOutputGroupIdx().getValue());
        // Passing true gives the HDBaseT card its depthCode, so bytes 9 and 13 are equal for that
        // card.
        cmd.putU8(kBody + 9, outputColorSpace(type, format, true));
        cmd.putU8(kBody + 13, format.depthCode);
        cmd.putU8(kBody + 14, format.depth);
        cmd.putU8(kBody + 17, large);
        cmd.putU8(kBody + 20, second);

        frames.push_back(cardFrame(0, cmd, "setIT6615IOParam_ex"));
        for (const auto& entry : card->GetPortWithChipIdx()) {
            frames.push_back(cardFrame(entry.first.getValue(), cmd, "setIT6615IOParam_ex"));
        }
        // A card without a control chip simply gets one frame fewer; the frames above do not
        // depend on it.
        if (CChipSimulator* ctrl = card->getCtrlVideoInterfacArmChip()) {
            frames.push_back(cardFrame(ctrl->getChipKey().allChipIdx.getValue(), cmd, "setIT6615IOParam_ex"));
        }
    }
    return frames;
}
