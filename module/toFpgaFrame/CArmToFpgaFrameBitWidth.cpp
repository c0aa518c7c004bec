// Bit width (command 0x2C): the colour depth of one input port, and the output bit width of the
// output cards.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/OutputCardFrameKit.h"
#include "runtime/log/CLog.h"

#include <spdlog/spdlog.h>

namespace {
constexpr uint8_t kCommandBitWidth = 0x2C;
constexpr uint16_t kBitWidthBody = 5;
constexpr uint8_t kInputBitWidthIntervalMs = 5;
// The body is counted from the command byte, so the width sits in the last byte of the five-byte
// body.
constexpr std::size_t kBitWidthByte = tagSA2FCmdDeal::kOffsetCommand + 4;
// The colour-depth bits of a video output card's EDID flag word.
constexpr uint16_t kEdidColorDepthBits = 0x03;
}  // namespace

// Finds the card, then its port, and builds one frame from the colour depth of the port's video
// source. If the card, the port or the source is missing, the error is logged and the returned
// list is empty. Nothing is sent here.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setInputBitWidth_ex(uint16_t slot, ESubBoardID boardType, uint8_t portIndex)
{
    FrameList frames;
    auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardSimulator*>(slot, boardType, 1);
    auto* port = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(portIndex) : nullptr;
    if (port != nullptr && port->getVideoSource() != nullptr) {
        // High byte the colour depth, low byte its mode.
        const uint16_t depth = port->getVideoSource()->getVideoColorDepth();
        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        cmd.setHeader(slot, boardType, port->GetChipIdx().value, kBitWidthBody, kCommandBitWidth, 0,
                      kInputBitWidthIntervalMs);
        // Set after the header, so the frame keeps naming the port's chip while the request's own
        // chip field is 0.
        cmd.chipIdx = 0;
        // Bit 0 of the mode moves to bit 7 and the low two bits of the depth stay in bits 0 and 1:
        // a depth word of 0x0201 gives 0x80 | 0x02 = 0x82.
        cmd.putU8(kBitWidthByte, static_cast<uint8_t>(((depth & 0x01) << 7) | ((depth >> 8) & 0x03)));
        frames.push_back(sendSFrameWrapper_ex(cmd, "setInputBitWidth_ex"));
    } else {
        CLog::app_error("setInputBitWidth_ex: no input port with a video source, slot:{}, boardType:{}, videoIdx:{}",
                        slot, static_cast<int>(boardType), portIndex);
    }
    log("setInputBitWidth_ex");
    return frames;
}

void CArmToFpgaFrame::A2FSetInputBitWidth(uint16_t slot, ESubBoardID boardType, uint8_t portIndex)
{
    sendNormalComposistSerialFrames(setInputBitWidth_ex(slot, boardType, portIndex));
}

// Builds one frame per output card, in the order of the card list. The width comes from the card's
// own EDID or from its screen, and a card that has neither is passed over.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setOGOutputBitWidth_ex(const std::list<SBoard>& boards)
{
    using namespace outputcardframes;
    FrameList frames;
    for (COutputBoardSimulator* card : cardsOf<COutputBoardSimulator*>(boards)) {
        if (card == nullptr) {
            continue;
        }
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        // A video output card sends what its own output EDID says, whatever screen it serves.
        auto* video = CSubBoardSimulator::isVideoOutputBoard(card->GetBoardType())
                          ? dynamic_cast<CVideoOutputBoardSimulator*>(card)
                          : nullptr;
        uint8_t width = 0;
        uint8_t screenIdx = 0;
        if (video != nullptr) {
            // A flag word of 0x06 gives width 2. The screen index stays 0 on this path, even when
            // the card serves a screen.
            width = static_cast<uint8_t>(video->getVideoEDID().edid.flag & kEdidColorDepthBits);
        } else if (screen != nullptr) {
            width = static_cast<uint8_t>(screen->getColor()->GetOGBitWidth() & 0x03);
            screenIdx = screen->getOutputGroupIdx().getValue();
        } else {
            // Without a screen, a card that is not a video output has no source for a width, so it
            // gets no frame.
            continue;
        }
        tagSA2FCmdDeal cmd = request(card->GetSlotToFPGA(), card->GetBoardType(), 0, kBitWidthBody, kCommandBitWidth, 0,
                                     true, screenIdx);
        cmd.putU8(kBitWidthByte, width);
        frames.push_back(sendSFrameWrapper_ex(cmd, "setOGOutputBitWidth_ex"));
    }
    log("setOGOutputBitWidth_ex");
    return frames;
}
