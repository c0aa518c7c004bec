// Colour depth (bit width) of one input port.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

namespace {
constexpr uint8_t kCommandBitWidth = 0x2C;
constexpr uint16_t kBitWidthBody = 5;
constexpr uint8_t kBitWidthIntervalMs = 5;
// The body is counted from its command byte, so offset 4 is the fifth and last byte of the five
// announced by kBitWidthBody.
constexpr std::size_t kBitWidthByte = tagSA2FCmdDeal::kOffsetCommand + 4;
}  // namespace

// Builds at most one frame, addressed to the chip that serves the port. When the card, the port or
// its source is missing, the list comes back empty, which A2FSetInputBitWidth passes on as it is.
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
                      kBitWidthIntervalMs);
        cmd.chipIdx = 0;
        // Bit 7 takes the lowest bit of the mode and bits 0-1 take the low two bits of the depth
        // code. A value of 0x0201 gives 0x80 | 0x02 = 0x82.
        cmd.putU8(kBitWidthByte, static_cast<uint8_t>(((depth & 0x01) << 7) | ((depth >> 8) & 0x03)));
        frames.push_back(sendSFrameWrapper_ex(cmd, "setInputBitWidth_ex"));
    }
    log("setInputBitWidth_ex");
    return frames;
}

void CArmToFpgaFrame::A2FSetInputBitWidth(uint16_t slot, ESubBoardID boardType, uint8_t portIndex)
{
    sendNormalComposistSerialFrames(setInputBitWidth_ex(slot, boardType, portIndex));
}
