// Frames of particular cards: what the main board's HDMI receiver measured,
// the link modes of fibre and HDBaseT cards, what an HDBaseT output card needs
// after a change of its work mode, and the front light's commands.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/mainBoard/CMainBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {
// Each frame here is filled from the state that the device simulator holds for a card, so that
// state must be up to date before the call. Link modes go from the card's work mode to a two-bit
// code, then into a frame; setFiberOutputMode appends the follow-up frames of an HDBaseT output
// card and sends both as one list. The receiver record is sent at once over SPI, while the front
// light's frame is only returned to the caller. A card that is not found gives no frames.
constexpr std::size_t kBody = tagSA2FCmdDeal::kOffsetCommand;

constexpr uint8_t kCommandReceiver = 0x04;
constexpr uint16_t kReceiverBodyLength = 305;
// Counted from the start of the frame, not from the body like the other offsets.
constexpr std::size_t kReceiverChecksum = 320;

constexpr uint8_t kCommandLinkMode = 0x56;
constexpr uint16_t kLinkModeBodyLength = 7;
constexpr auto kHdbtInputCard = static_cast<ESubBoardID>(0x36);
constexpr auto kHdbtOutputCard = static_cast<ESubBoardID>(0xA8);

constexpr uint16_t kFrontLightSlot = 0x00F0;
constexpr uint8_t kFrontLightCommand = 0x07;
constexpr uint8_t kFrontLightSubCommand = 0x01;
constexpr std::size_t kFrontLightHeadBytes = tagSA2FCmdDeal::kHeaderSize + 4;
// What a full frame leaves for data after the header and four body bytes; an int, so that it
// compares directly with the signed length.
constexpr int kFrontLightMaxData = static_cast<int>(tagSA2FCmdDeal::kMaxFrame - kFrontLightHeadBytes);

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

// The mode code in bits 0-1 of body bytes 3-6 (or 5-6 only, `fibre`).
void putModeCode(tagSA2FCmdDeal& cmd, uint8_t code, bool fibre)
{
    const auto bits = static_cast<uint8_t>(code & 0x03);
    // A fibre card gets the fixed value 3 in the first two bytes whatever its mode: mode 2 gives
    // code 1 and the bytes 3, 3, 1, 1.
    cmd.putU8(kBody + 3, fibre ? 3 : bits);
    cmd.putU8(kBody + 4, fibre ? 3 : bits);
    cmd.putU8(kBody + 5, bits);
    cmd.putU8(kBody + 6, bits);
}

// body1 is 1 for the HDBaseT input card and 0 for the output cards. The chip goes into the header
// first; clearing chipIdx afterwards changes only where the request is directed.
tagSA2FCmdDeal linkModeFrame(uint16_t slot, ESubBoardID boardType, uint8_t chip, uint8_t body1)
{
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(slot, boardType, chip, kLinkModeBodyLength, kCommandLinkMode, body1);
    // The request goes to the card, whichever chip the frame names.
    cmd.chipIdx = 0;
    return cmd;
}

// Modes 0, 1 and 2 become 3, 0 and 1; an unknown mode is treated like mode 1.
uint8_t fibreModeCode(uint8_t mode)
{
    switch (mode) {
        case 0: return 3;
        case 1: return 0;
        case 2: return 1;
        default: return 0;
    }
}
}  // namespace

void CArmToFpgaFrame::sendITE6805Config()
{
    auto* mainBoard = device()->getFirstSubBoardSimulator<CMainBoardSimulator*>(1);
    if (mainBoard == nullptr) {
        return;
    }
    const CMainBoardSimulator::ReceiverRecord record = mainBoard->getReceiverVideoInfo();
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(mainBoard->GetSlotToFPGA(), mainBoard->GetBoardType(), 0, kReceiverBodyLength, kCommandReceiver, 0x00,
                  0, true, 0);
    cmd.interval = 10000;
    cmd.putU8(kBody + 2, 0x01);
    cmd.putU8(kBody + 5, 0x01);
    // A record byte lands five places further on in the body: 17 goes to 22, 30 to 35, and the
    // block 32 to 95 to 37 to 100. The record must therefore hold at least 96 bytes.
    cmd.putU8(kBody + 22, record[17]);
    cmd.putU8(kBody + 23, record[18]);
    cmd.putU8(kBody + 35, record[30]);
    cmd.putU8(kBody + 36, record[31]);
    std::copy(record.begin() + 32, record.begin() + 96, cmd.frame + kBody + 37);
    // Has to come last: the sum runs over the header and the body, so a byte changed after it
    // would no longer match. Only the low eight bits are kept.
    uint32_t sum = 0;
    for (std::size_t i = 0; i < kReceiverChecksum; ++i) {
        sum += cmd.frame[i];
    }
    cmd.putU8(kReceiverChecksum, static_cast<uint8_t>(sum & 0xFF));
    sendSFrameWrapperSPI(cmd, "sendITE6805Config");
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setFiberOutputMode_ex(uint16_t slot, ESubBoardID boardType)
{
    const std::string text = "setFiberOutputMode_ex";
    FrameList frames;
    if (boardType == kHdbtInputCard) {
        auto* card = device()->getSubBoardSimulator<CInputBoardSimulator*>(slot, boardType, 1);
        if (card == nullptr) {
            return frames;
        }
        // Mode 2 keeps its number and every other mode is sent as 3.
        const uint8_t code = card->getHDbaseTInWorkMode() == 2 ? 2 : 3;
        // The input card gets the same code twice, once for each of its chips 0 and 1.
        for (uint8_t chip = 0; chip <= 1; ++chip) {
            tagSA2FCmdDeal cmd = linkModeFrame(slot, card->GetBoardType(), chip, 1);
            putModeCode(cmd, code, false);
            frames.push_back(sendSFrameWrapper_ex(cmd, text));
        }
        return frames;
    }
    if (boardType == kHdbtOutputCard) {
        auto* card = device()->getSubBoardSimulator<CVideoOutputBoardSimulator*>(slot, boardType, 1);
        if (card == nullptr) {
            return frames;
        }
        const uint8_t code = card->getHDbaseTOutWorkMode() == 1 ? 1 : 3;
        tagSA2FCmdDeal cmd = linkModeFrame(slot, card->GetBoardType(), 0, 0);
        putModeCode(cmd, code, false);
        frames.push_back(sendSFrameWrapper_ex(cmd, text));
        return frames;
    }
    // Any type other than the two HDBaseT cards is looked up as a fibre card; if none is found,
    // the list stays empty.
    auto* card = device()->getSubBoardSimulator<CFiberBoardSimulator*>(slot, boardType, 1);
    if (card == nullptr) {
        return frames;
    }
    const uint8_t code = fibreModeCode(card->getFirberOutPutMode());
    for (const auto& entry : card->GetPortWithChipIdx()) {
        tagSA2FCmdDeal cmd = linkModeFrame(slot, card->GetBoardType(), entry.first.getValue(), 0);
        putModeCode(cmd, code, true);
        frames.push_back(sendSFrameWrapper_ex(cmd, text));
    }
    return frames;
}

// For cards other than the HDBaseT output card the second list is empty, so only the link mode is
// sent.
void CArmToFpgaFrame::setFiberOutputMode(uint16_t slot, ESubBoardID boardType)
{
    FrameList frames = setFiberOutputMode_ex(slot, boardType);
    frames.splice(frames.end(), sendHdbtRelateFrames_ex(slot, boardType));
    sendNormalComposistSerialFrames(frames);
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::sendHdbtRelateFrames_ex(uint16_t slot, ESubBoardID boardType)
{
    FrameList frames;
    if (boardType != kHdbtOutputCard) {
        return frames;
    }
    auto* card = device()->getSubBoardSimulator<CVideoOutputBoardSimulator*>(slot, boardType, 1);
    if (card == nullptr) {
        spdlog::debug("sendHdbtRelateFrames_ex HDBTBoard is nullptr, slot:{}, boardType:{}", slot,
                      static_cast<int>(boardType));
        return frames;
    }
    // A new work mode changes what the card sends: its timing, its clock chip's table and
    // fractions, and its transmitters follow, in this order.
    const std::list<SBoard> key{card->getBoardKey()};
    frames.splice(frames.end(), setOutputVideoTiming_ex(key));
    // Without a PLL object only the clock frames are dropped; timing and transmitter frames still
    // go out.
    if (m_pllConfig != nullptr) {
        frames.splice(frames.end(), m_pllConfig->setPLLConfig_ex_vora_5345_03_hdbt(slot, boardType));
        frames.splice(frames.end(), m_pllConfig->setPLLConfig_ex_vora_5345_05_hdbt(slot, boardType));
    }
    frames.splice(frames.end(), setIT6615IOParam_ex(key));
    spdlog::debug("sendHdbtRelateFrames_ex slot:{}, boardType:{}, frameSize:{}", slot, static_cast<int>(boardType),
                  frames.size());
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::sendFrontLightControlFrame(const uint8_t* data, int length)
{
    // Checked before the copy, which would otherwise run past the frame. A length of 0 is accepted
    // if data is not null and gives a frame with a body of four bytes.
    if (data == nullptr || length < 0 || length > kFrontLightMaxData) {
        spdlog::warn("sendFrontLightControlFrame refused {} command bytes (at most {})", length, kFrontLightMaxData);
        return {};
    }
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(kFrontLightSlot, Board_FrontLight, 0, static_cast<uint16_t>(length + 4), kFrontLightCommand,
                  kFrontLightSubCommand);
    std::copy(data, data + length, cmd.frame + kFrontLightHeadBytes);
    FrameList frames{sendSFrameWrapper_ex(cmd, "sendFrontLightControlFrame")};
    log("sendFrontLightControlFrame");
    return frames;
}
