// 3D output frames (on or off and where the right eye sits; source format, delay, phase) and
// virtual-pixel frames.
#include "core/interface/SFrameWrapper.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/OutputCardFrameKit.h"

#include <spdlog/spdlog.h>

namespace ocf = outputcardframes;

namespace {
// Each command code is paired with the body length handed to the request builder. A write past
// that length would fall outside the announced body, so the length must grow with any new field.
constexpr uint8_t kCommand3DEnable = 0x42;
constexpr uint16_t k3DEnableBody = 17;
constexpr uint8_t kCommand3DParam = 0x41;
constexpr uint16_t k3DParamBody = 11;
constexpr uint8_t kCommandVirtualPixel = 0x1B;
constexpr uint16_t kVirtualPixelBody = 16;
// Right-eye position codes of the enable frame.
constexpr uint8_t kRightEyeBelow = 1;
// Also the fallback: enable3D_ex sends this code for every stored position other than 1.
constexpr uint8_t kRightEyeBeside = 2;

// The frame once to each chip of the card's port-chip map, in ascending order.
void appendToPortChips(CArmToFpgaFrame::FrameList& frames, COutputBoardSimulator& card, const tagSA2FCmdDeal& cmd,
                       const char* text)
{
    // The map key is the chip number. A card whose map is empty adds no frame here.
    for (const auto& entry : card.GetPortWithChipIdx()) {
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(
            ocf::readdressed(cmd, card.GetSlotToFPGA(), card.GetBoardType(), entry.first.getValue()), text));
    }
}

// Adds one copy per listed chip, with slot, board type and chip replaced by those of the back
// board. The passed frame is const and stays addressed to the card, so the caller can reuse it. An
// empty chip list adds nothing.
void appendToBackBoard(CArmToFpgaFrame::FrameList& frames, const std::vector<uint8_t>& backChips,
                       const tagSA2FCmdDeal& cmd, const char* text)
{
    for (uint8_t chip : backChips) {
        frames.push_back(
            CArmToFpgaFrame::sendSFrameWrapper_ex(ocf::readdressed(cmd, ocf::kBackBoardSlot, Board_Back, chip), text));
    }
}
}  // namespace

// Builds one template per card and returns it three ways: as it stands for chip 0 of the card,
// copied to the port chips, then copied to the back-board chips. A card with two port chips and a
// back board with one chip gives 1 + 2 + 1 = 4 frames. The frames go back to the caller in that
// order, card after card.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::enable3D_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    CBackBoardSimulator* back = ocf::backBoard();
    // Without a back board nothing is built, not even the frames meant for the cards themselves.
    if (back == nullptr) {
        return frames;
    }
    // The chip list depends on the command and not on the card, so it is fetched once for the
    // whole loop.
    const std::vector<uint8_t> backChips = back->getChipIdxToFpga(kCommand3DEnable, 0);
    for (COutputBoardSimulator* card : ocf::cardsOf<COutputBoardSimulator*>(boards)) {
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        // The frame carries the screen's index and its 3D settings, so a card without a screen is
        // passed over and the loop goes on.
        if (screen == nullptr) {
            continue;
        }
        COutputGroup3D* threeD = screen->get3D();
        tagSA2FCmdDeal cmd = ocf::request(card->GetSlotToFPGA(), card->GetBoardType(), 0, k3DEnableBody,
                                          kCommand3DEnable, 0, true, screen->getOutputGroupIdx().getValue());
        cmd.putU8(ocf::kBody + 4, threeD->getOG3DEnable() ? 1 : 0);
        cmd.putU8(ocf::kBody + 5, threeD->get3DRightEyePos() == 1 ? kRightEyeBelow : kRightEyeBeside);
        frames.push_back(sendSFrameWrapper_ex(cmd, "enable3D_ex"));
        appendToPortChips(frames, *card, cmd, "enable3D_ex");
        appendToBackBoard(frames, backChips, cmd, "enable3D_ex");
    }
    log("enable3D_ex");
    return frames;
}

// Differs from enable3D_ex in that the chip 0 template is never added itself. Only its copies go
// out, so two port chips and one back-board chip give three frames per card.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::set3DParam_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    CBackBoardSimulator* back = ocf::backBoard();
    if (back == nullptr) {
        return frames;
    }
    const std::vector<uint8_t> backChips = back->getChipIdxToFpga(kCommand3DParam, 0);
    for (COutputBoardSimulator* card : ocf::cardsOf<COutputBoardSimulator*>(boards)) {
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        if (screen == nullptr) {
            continue;
        }
        // The settings are copied once, so the port-chip and back-board frames of a card carry the
        // same values.
        const tagSOG3DParam param = screen->get3D()->getOG3DParam();
        tagSA2FCmdDeal cmd = ocf::request(card->GetSlotToFPGA(), card->GetBoardType(), 0, k3DParamBody, kCommand3DParam,
                                          0, true, screen->getOutputGroupIdx().getValue());
        // Only the low byte of the source format fits the field; 0x0102 would go out as 0x02.
        cmd.putU8(ocf::kBody + 4, static_cast<uint8_t>(param.sourceFormat & 0xFF));
        // The delay takes four bytes, offsets 5 to 8, which is why the phase follows at 9. The
        // enable byte at 10 is the last of the 11-byte body.
        ocf::putU32(cmd, ocf::kBody + 5, param.outputOrder.delayTime);
        cmd.putU8(ocf::kBody + 9, param.outputOrder.phase);
        cmd.putU8(ocf::kBody + 10, param.enable);
        appendToPortChips(frames, *card, cmd, "set3DParam_ex");
        appendToBackBoard(frames, backChips, cmd, "set3DParam_ex");
    }
    log("set3DParam_ex");
    return frames;
}

// Addresses port chips only, so it needs no back board and still yields frames when there is none.
// The screen comes from screenOrLast, so a card that has left its screen can still be served.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setVirtualPixel_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    for (COutputBoardSimulator* card : ocf::cardsOf<COutputBoardSimulator*>(boards)) {
        const std::shared_ptr<COutputGroup> screen = ocf::screenOrLast(*card);
        if (screen == nullptr) {
            continue;
        }
        const tagSOGVirtualPixelInfo info = screen->getVirtualPixel()->GetVirtualPixelInfo();
        tagSA2FCmdDeal cmd = ocf::request(card->GetSlotToFPGA(), card->GetBoardType(), 0, kVirtualPixelBody,
                                          kCommandVirtualPixel, 0, true, screen->getOutputGroupIdx().getValue());
        cmd.putU8(ocf::kBody + 8, info.status);
        // The mask drops every other flag, so only the trace mode part of the flags reaches the
        // chip.
        cmd.putU8(ocf::kBody + 9, info.flags & tagSOGVirtualPixelInfo::kTraceMode);
        appendToPortChips(frames, *card, cmd, "setVirtualPixel_ex");
    }
    log("setVirtualPixel_ex");
    return frames;
}
