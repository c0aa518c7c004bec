// Vsync frames (what a screen's output frames are locked to) and the error-code reset.
#include "core/interface/SFrameWrapper.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/OutputCardFrameKit.h"

#include <spdlog/spdlog.h>

#include <limits>

namespace ocf = outputcardframes;

namespace {
constexpr uint8_t kCommandVsync = 0x34;
constexpr uint16_t kVsyncBodyWithSource = 18;
constexpr uint16_t kVsyncBodyWithoutSource = 14;
constexpr uint8_t kCommandResetErrCode = 0x3C;
constexpr uint16_t kResetErrCodeBody = 9;
// The frame period is counted in ticks of this clock.
constexpr float kVsyncClockHz = 125000000.0F;
// The period sent when the screen has no frame rate.
constexpr uint32_t kPeriodWithoutRate = 2083750;
constexpr uint32_t kTicksPerMicrosecond = 125;
// On this eight-input card the ports above 1 are received by its second chip.
constexpr ESubBoardID kHdmi1p3x8In = static_cast<ESubBoardID>(0x38);

// Ticks of one frame. A rate that is not positive gives the period of no rate, and one too small
// for 32 bits the longest period, rather than an undefined conversion.
uint32_t framePeriodTicks(float frameRate)
{
    if (!(frameRate > 0.0F)) {
        return kPeriodWithoutRate;
    }
    const float ticks = kVsyncClockHz / frameRate;
    if (!(ticks < 4294967296.0F)) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(ticks);
}

// The FPGA slot of the screen's video output card in the lowest slot (0 when it has no output
// card or none is found there).
uint16_t lowestVideoOutputSlot(COutputGroup& screen)
{
    CDeviceSlotConfig* slots = ocf::device()->getSlotConfig();
    uint16_t lowest = slots != nullptr ? slots->GetOutputSubBoardSlotEnd() : 0xFFFF;
    const std::set<COutputBoardSimulator*> cards = screen.getOutputPort()->getOutputBoards();
    for (COutputBoardSimulator* card : cards) {
        if (dynamic_cast<CVideoOutputBoardSimulator*>(card) != nullptr && card->GetSlotToFPGA() < lowest) {
            lowest = card->GetSlotToFPGA();
        }
    }
    if (cards.empty()) {
        return 0;
    }
    const auto* found = ocf::device()->getSubBoardSimulator<CVideoOutputBoardSimulator*>(lowest, 1);
    return found != nullptr ? found->GetSlotToFPGA() : 0;
}

// Appends the screen's vsync frames: one to each back-board chip and, when the screen follows an
// input, one to that input card. `lookUpSource`: the input card is looked up (it must be there);
// otherwise the record's slot and type are used as they stand.
void appendVsync(CArmToFpgaFrame::FrameList& frames, COutputGroup& screen, const std::vector<uint8_t>& backChips,
                 bool lookUpSource)
{
    const tagSOGVsyncInfo info = screen.getVsync()->GetVsyncInfo();
    spdlog::info("tarvik test screen arm2fpga_set_vsync {} ogVsyncInfo.vsync:{}", "setVsync_ex", info.vsync);
    bool namesSource = false;
    uint16_t sourceSlot = 0;
    auto sourceType = static_cast<ESubBoardID>(info.source.boardType);
    uint8_t sourcePort = 0;
    switch (info.vsync) {
        case from_input:
            if (lookUpSource) {
                auto* card = ocf::device()->getSubBoardSimulator<CSubBoardSimulator*>(info.source.slot, sourceType, 1);
                if (card == nullptr) {
                    return;
                }
                sourceSlot = card->GetSlotToFPGA();
                sourceType = card->GetBoardType();
            } else {
                sourceSlot = info.source.slot;
            }
            sourcePort = info.source.videoIdx;
            namesSource = true;
            break;
        case from_genlock:
        case from_frameInterval:
        case from_none: break;
        case from_odck:
            // Only a screen of video-output ports runs on its output clock.
            if (screen.GetOGScreenType() != 0) {
                return;
            }
            sourceSlot = lowestVideoOutputSlot(screen);
            namesSource = true;
            break;
        default: spdlog::warn("{}, ogVsyncInfo.vsync={}", "setVsync_ex", info.vsync); break;
    }
    const uint8_t screenIdx = screen.getOutputGroupIdx().getValue();
    tagSA2FCmdDeal cmd =
        ocf::request(ocf::kBackBoardSlot, Board_Back, 0, namesSource ? kVsyncBodyWithSource : kVsyncBodyWithoutSource,
                     kCommandVsync, 0, true, screenIdx);
    const uint32_t period = framePeriodTicks(info.frameInterval);
    cmd.putU8(ocf::kBody + 3, info.disable);
    cmd.putU8(ocf::kBody + 4, info.vsync);
    ocf::putU32(cmd, ocf::kBody + 5, period);
    ocf::putU32(cmd, ocf::kBody + 9, info.phase * kTicksPerMicrosecond);
    if (namesSource) {
        cmd.putU8(ocf::kBody + 13, 1);
        cmd.putU16(ocf::kBody + 14, sourceSlot);
        cmd.putU8(ocf::kBody + 16, sourcePort);
    }
    spdlog::info("{}: disble:{} frameInterval:{}", "setVsync_ex", info.disable, period);
    for (uint8_t chip : backChips) {
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(
            ocf::readdressed(cmd, ocf::kBackBoardSlot, Board_Back, chip), "setVsync_ex"));
    }
    if (info.vsync == from_input) {
        const uint8_t chip = sourceType == kHdmi1p3x8In && sourcePort > 1 ? 1 : 0;
        frames.push_back(
            CArmToFpgaFrame::sendSFrameWrapper_ex(ocf::readdressed(cmd, sourceSlot, sourceType, chip), "setVsync_ex"));
    }
}
}  // namespace

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setVsync_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups)
{
    spdlog::info("{} 01, outputGroups size:{}", "setVsync_ex", outputGroups.size());
    FrameList frames;
    CBackBoardSimulator* back = ocf::backBoard();
    if (back == nullptr) {
        return frames;
    }
    const std::vector<uint8_t> backChips = back->getChipIdxToFpga(kCommandVsync, 0);
    for (const auto& screen : outputGroups) {
        if (screen != nullptr) {
            appendVsync(frames, *screen, backChips, true);
        }
    }
    log("setVsync_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setVsync_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    CBackBoardSimulator* back = ocf::backBoard();
    if (back == nullptr) {
        return frames;
    }
    const std::vector<uint8_t> backChips = back->getChipIdxToFpga(kCommandVsync, 0);
    // Each card repeats its screen's frames.
    for (COutputBoardSimulator* card : ocf::cardsOf<COutputBoardSimulator*>(boards)) {
        if (const std::shared_ptr<COutputGroup> screen = card->getOutputGroup()) {
            appendVsync(frames, *screen, backChips, false);
        }
    }
    log("setVsync_ex");
    return frames;
}

void CArmToFpgaFrame::resetErrCode(uint16_t slot, ESubBoardID boardType, SAllChipIdx chip)
{
    const std::list<CSubBoardSimulator*> cards =
        ocf::device()->getSubBoardSimulators<CSubBoardSimulator*>(slot, boardType, 1);
    spdlog::debug("resetErrCode slot {} board {}: {} cards", slot, static_cast<unsigned>(boardType), cards.size());
    for (CSubBoardSimulator* card : cards) {
        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        cmd.setHeader(card->GetSlot(), card->GetBoardType(), chip.getValue(), kResetErrCodeBody, kCommandResetErrCode,
                      0);
        sendSFrameWrapper(cmd, "resetErrCode");
    }
    log("resetErrCode");
}
