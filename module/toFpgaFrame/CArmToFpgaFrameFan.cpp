// Fan-control frames: the thin layer between the fan models and the links.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

std::atomic<bool> CArmToFpgaFrame::m_PauseDetectBoards{false};

namespace {
constexpr uint8_t kFanIntervalMs = 100;

// A ready frame (FPGA header included) as the request to (slot, board type).
tagSA2FCmdDeal readyFrame(uint16_t slot, ESubBoardID boardType, uint32_t intervalUs, const std::vector<uint8_t>& bytes)
{
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.slot = slot;
    cmd.boardType = static_cast<uint8_t>(boardType);
    cmd.interval = intervalUs;
    cmd.frameLength = static_cast<uint16_t>(bytes.size());
    std::memcpy(cmd.frame, bytes.data(), std::min(bytes.size(), tagSA2FCmdDeal::kMaxFrame));
    return cmd;
}

bool isLarkin()
{
    return CDifferenceTypeFactory::getNowDeviceIDByJson() == EDeviceID::Larkin;
}

// The fan data of the board that drives the fans in `slot`: the back board on
// the product whose back board carries the fans, a fan-control board (on SPI)
// elsewhere. `heartBeat` picks the heartbeat over the control data.
void sendFanData(tagESubBoardSlot slot, bool heartBeat, const std::string& text)
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    const uint32_t intervalUs = kFanIntervalMs * 1000u;
    if (isLarkin()) {
        auto* board = device->getSubBoardSimulator<CBackBoardSimulator*>(slot, Board_Back, 1);
        if (board == nullptr) {
            return;
        }
        const std::vector<uint8_t> bytes = heartBeat ? board->GetFanHeartBeatData() : board->GetFanCtrl2FpgaData();
        if (bytes.empty() || bytes.size() > tagSA2FCmdDeal::kMaxFrame) {
            return;
        }
        tagSA2FCmdDeal cmd = readyFrame(board->GetSlotToFPGA(), board->GetBoardType(), intervalUs, bytes);
        if (heartBeat) {
            // The heartbeat goes to the back board's own slot whatever slot the board reports.
            cmd.slot = CArmToFpgaFrame::kBoardInfoSlot;
            cmd.boardType = Board_Back;
        }
        CArmToFpgaFrame::sendSFrameWrapper(cmd, text);
        return;
    }
    auto* board = device->getSubBoardSimulator<CFanCtrlBoardSimulator*>(slot, Board_FanControl, 1);
    if (board == nullptr) {
        return;
    }
    const std::vector<uint8_t> bytes = heartBeat ? board->GetFanHeartBeatData() : board->GetFanCtrl2FpgaData();
    if (bytes.empty() || bytes.size() > tagSA2FCmdDeal::kMaxFrame) {
        return;
    }
    CArmToFpgaFrame::sendSFrameWrapperSPI(readyFrame(board->GetSlotToFPGA(), board->GetBoardType(), intervalUs, bytes),
                                          text);
}
}  // namespace

void CArmToFpgaFrame::detectFanCtrlBoardInfo()
{
    constexpr uint16_t kBodyLength = 9;
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(kBoardInfoSlot, Board_Back, 0, kBodyLength, kCommandBoardInfo, 0x00);
    const std::size_t body = tagSA2FCmdDeal::kHeaderSize;
    cmd.putU8(body + 3, 0x01);
    cmd.putU16(body + 4, 1000);
    cmd.interval = 1000u * 1000u;
    sendSFrameWrapperSPI(cmd, "detectFanCtrlBoardInfo");
    log("detectFanCtrlBoardInfo");
}

void CArmToFpgaFrame::SendFanCtrlInfo(tagESubBoardSlot slot)
{
    sendFanData(slot, false, "SendFanCtrlInfo");
}

void CArmToFpgaFrame::SendFanHeartBeatInfo(tagESubBoardSlot slot)
{
    sendFanData(slot, true, "SendFanHeartBeatInfo");
}

void CArmToFpgaFrame::SendBP_EXTFanCtrlInfo(std::vector<uint8_t> bytes)
{
    const std::list<CBackBoardSimulator*> backBoards =
        CDeviceSimulator::getInstance()->getSubBoardSimulators<CBackBoardSimulator*>(1);
    if (backBoards.size() != 1) {
        return;
    }
    // Longer data has no room in a frame: refused rather than cut.
    if (bytes.size() > tagSA2FCmdDeal::kMaxFrame) {
        spdlog::error("CArmToFpgaFrame::SendBP_EXTFanCtrlInfo {} bytes do not fit a frame, not sent", bytes.size());
        return;
    }
    const CBackBoardSimulator* board = backBoards.front();
    sendSFrameWrapper(readyFrame(board->GetSlotToFPGA(), board->GetBoardType(), 1000, bytes), "SendBP_EXTFanCtrlInfo");
}
