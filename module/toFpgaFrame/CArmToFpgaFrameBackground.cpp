// Background frames (each output card's part of its screen's canvas) and board grouping frames
// (which screen each output card belongs to, told to the back board and to the card).
#include "core/interface/SFrameWrapper.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/OutputCardFrameKit.h"

#include <spdlog/spdlog.h>

namespace ocf = outputcardframes;

namespace {
constexpr uint8_t kCommandBackground = 0x15;
// Announced body length. setBackground_ex writes its last value at offsets 22 and 23, within these
// 28 bytes.
constexpr uint16_t kBackgroundBody = 28;
constexpr uint8_t kCommandGrouping = 0x10;
constexpr uint8_t kSubCommandBind = 0;
// Besides going into the frame, this choice makes groupingFrames ignore the card's current screen.
constexpr uint8_t kSubCommandUnbind = 1;
constexpr uint16_t kGroupingBody = 18;

// The grouping (or unbinding) frame of each card, first to every back-board chip, then to the
// card itself.
CArmToFpgaFrame::FrameList groupingFrames(const std::list<SBoard>& boards, uint8_t subCommand, const char* text)
{
    CArmToFpgaFrame::FrameList frames;
    CBackBoardSimulator* back = ocf::backBoard();
    // The cards get no frame either when the back board is absent; callers receive an empty list.
    if (back == nullptr) {
        return frames;
    }
    const std::vector<uint8_t> backChips = back->getChipIdxToFpga(kCommandGrouping, 0);
    for (COutputBoardSimulator* card : ocf::cardsOf<COutputBoardSimulator*>(boards)) {
        // Unbinding takes the null branch even if the card still has a screen. The frame then
        // carries screen index 0 with both the header flag and the body flag off. A bind request
        // for a card without a screen carries the same values and differs only in its subcommand.
        const std::shared_ptr<COutputGroup> screen =
            subCommand == kSubCommandBind ? card->getOutputGroup() : std::shared_ptr<COutputGroup>();
        const uint8_t screenIdx = screen != nullptr ? screen->getOutputGroupIdx().getValue() : 0;
        tagSA2FCmdDeal cmd = ocf::request(card->GetSlotToFPGA(), card->GetBoardType(), 0, kGroupingBody,
                                          kCommandGrouping, subCommand, screen != nullptr, screenIdx);
        cmd.putU8(ocf::kBody + 10, screen != nullptr ? 1 : 0);
        // The card's slot is repeated in the body because readdressing replaces the one in the
        // header with the back board's slot. Without it the back board could not tell which card
        // is meant.
        cmd.putU16(ocf::kBody + 11, card->GetSlotToFPGA());
        cmd.putU8(ocf::kBody + 15, screenIdx);
        for (uint8_t chip : backChips) {
            frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(
                ocf::readdressed(cmd, ocf::kBackBoardSlot, Board_Back, chip), text));
        }
        // The unchanged template goes to chip 0 of the card, after the back-board copies. Three
        // cards and two back-board chips give 3 * (2 + 1) = 9 frames.
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, text));
    }
    return frames;
}
}  // namespace

// Collects the frames of each screen's output cards through the board-list overload, in the order
// of the screens. Null screens are skipped.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setBackground_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups)
{
    FrameList frames;
    for (const auto& screen : outputGroups) {
        if (screen != nullptr) {
            frames.splice(frames.end(), setBackground_ex(screen->getOutputPort()->getOutputBoardKeys()));
        }
    }
    return frames;
}

// Builds one frame per card, addressed to chip 0, holding the size of the whole canvas and the
// card's rectangle. Neither the back board nor the port chips are addressed.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setBackground_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    for (COutputBoardSimulator* card : ocf::cardsOf<COutputBoardSimulator*>(boards)) {
        // A card that left its screen still learns that screen's canvas, marked as not its own.
        const bool current = card->getOutputGroup() != nullptr;
        const std::shared_ptr<COutputGroup> screen = ocf::screenOrLast(*card);
        // A card with neither a current nor a last screen has no canvas to report and gets no
        // frame.
        if (screen == nullptr) {
            continue;
        }
        // Both sizes are packed in one 64-bit value, width in the low half and height in the high
        // half. 0x0000043800000780 unpacks to 1920 by 1080.
        const uint64_t canvasSize = screen->GetOGCanvasSizeToFpga();
        const auto canvasWidth = static_cast<uint32_t>(canvasSize & 0xFFFFFFFF);
        const auto canvasHeight = static_cast<uint32_t>(canvasSize >> 32);
        const SFpgaRect rect = card->getCanvasSizeToFpga();
        tagSA2FCmdDeal cmd = ocf::request(card->GetSlotToFPGA(), card->GetBoardType(), 0, kBackgroundBody,
                                          kCommandBackground, 0, current, screen->getOutputGroupIdx().getValue());
        // Only the low 16 bits are sent, so a width of 70000 would go out as 4464, while the log
        // line below shows the full value.
        cmd.putU16(ocf::kBody + 8, static_cast<uint16_t>(canvasWidth));
        cmd.putU16(ocf::kBody + 10, static_cast<uint16_t>(canvasHeight));
        // The rectangle is written as x, width, y, height, not with both coordinates first.
        cmd.putU16(ocf::kBody + 16, static_cast<uint16_t>(rect.x));
        cmd.putU16(ocf::kBody + 18, static_cast<uint16_t>(rect.width));
        cmd.putU16(ocf::kBody + 20, static_cast<uint16_t>(rect.y));
        cmd.putU16(ocf::kBody + 22, static_cast<uint16_t>(rect.height));
        spdlog::info("CArmToFpgaFrame::setBackground_ex slot{} board{} x{} y{} w{} h{} ogW{} ogH{}", card->GetSlot(),
                     static_cast<int>(card->GetBoardType()), rect.x, rect.y, rect.width, rect.height, canvasWidth,
                     canvasHeight);
        frames.push_back(sendSFrameWrapper_ex(cmd, "setBackground_ex"));
    }
    log("setBackground_ex");
    return frames;
}

// Takes the card list from the device itself and hands it to the board-list overload, for callers
// that have no selection of their own.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setSubBoardInfoGrouping_ex()
{
    return setSubBoardInfoGrouping_ex(ocf::device()->getSubBoardSimulatorsKey<COutputBoardSimulator*>(1));
}

// Returns the binding frames for the caller to send. A listed card without a screen is still
// included, reported as belonging to none.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setSubBoardInfoGrouping_ex(const std::list<SBoard>& boards)
{
    spdlog::info("CArmToFpgaFrame::setSubBoardInfoGrouping_ex subBoards size{}", boards.size());
    FrameList frames = groupingFrames(boards, kSubCommandBind, "setSubBoardInfoGrouping_ex");
    log("setSubBoardInfoGrouping_ex");
    return frames;
}

// Works per screen through the board-list overload, so cards outside the given screens are left
// untouched. Null screens are skipped.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setSubBoardInfoGrouping_ex(
    const std::vector<std::shared_ptr<COutputGroup>>& outputGroups)
{
    FrameList frames;
    for (const auto& screen : outputGroups) {
        if (screen != nullptr) {
            frames.splice(frames.end(), setSubBoardInfoGrouping_ex(screen->getOutputPort()->getOutputBoardKeys()));
        }
    }
    return frames;
}

// Passes the unbinding frames straight to the sender instead of returning them. The cards' own
// link to their screen is not changed here; only the hardware is told.
void CArmToFpgaFrame::clearSubBoardBindGroup(const std::list<SBoard>& boards)
{
    sendNormalComposistSerialFrames(groupingFrames(boards, kSubCommandUnbind, "clearSubBoardBindGroup"));
    log("clearSubBoardBindGroup");
}
