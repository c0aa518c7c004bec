// Net-port backup frames.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

namespace {
constexpr uint8_t kCommandNetportBackup = 0x36;
constexpr uint16_t kBackupFixedBodyLength = 14;
constexpr std::size_t kBody = tagSA2FCmdDeal::kOffsetCommand;
// The frame has room for this many bitmap bytes after its fixed part.
constexpr std::size_t kMaxBitmapBytes =
    tagSA2FCmdDeal::kMaxFrame - tagSA2FCmdDeal::kHeaderSize - kBackupFixedBodyLength;
}  // namespace

void CArmToFpgaFrame::setNetportBackup()
{
    sendNormalComposistSerialFrames(setNetportBackup_ex());
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setNetportBackup_ex()
{
    return setNetportBackup_ex(CDeviceSimulator::getInstance()->getSubBoardSimulatorsKey<COutputBoardSimulator*>(1));
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setNetportBackup_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    for (COutputBoardSimulator* board :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<COutputBoardSimulator*>(boards, 1)) {
        const std::vector<CNetportSimulator*> ports = board->getPortSimulators<CNetportSimulator*>();
        std::vector<uint8_t> bitmap((ports.size() + 7) / 8, 0);
        std::size_t bit = 0;
        for (const CNetportSimulator* port : ports) {
            if (port == nullptr) {
                continue;
            }
            const uint8_t backup = port->GetBackup();
            spdlog::info("tarvik CArmToFpgaFrame::setNetportBackup_ex slot{} board{} portIdx{} backUp {}",
                         board->GetSlot(), static_cast<int>(board->GetBoardType()), port->GetPortIdxToBoard(), backup);
            if (backup != 0) {
                bitmap[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
            }
            ++bit;
        }
        if (bitmap.size() > kMaxBitmapBytes) {
            spdlog::error("CArmToFpgaFrame::setNetportBackup_ex slot{} {} net ports do not fit a frame, not sent",
                          board->GetSlot(), ports.size());
            continue;
        }
        const auto bodyLength = static_cast<uint16_t>(kBackupFixedBodyLength + bitmap.size());
        for (const auto& entry : board->GetPortWithChipIdx()) {
            tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
            cmd.setHeader(board->GetSlotToFPGA(), board->GetBoardType(), entry.first.getValue(), bodyLength,
                          kCommandNetportBackup, 0);
            cmd.chipIdx = 0;
            cmd.putU8(kBody + 4, 0x3C);
            cmd.putU8(kBody + 5, 0x1E);
            cmd.putU8(kBody + 6, 0x10);
            cmd.putU8(kBody + 7, 0x04);
            cmd.putU16(kBody + 12, static_cast<uint16_t>(ports.size()));
            for (std::size_t i = 0; i < bitmap.size(); ++i) {
                cmd.putU8(kBody + kBackupFixedBodyLength + i, bitmap[i]);
            }
            frames.push_back(sendSFrameWrapper_ex(cmd, "setNetportBackup_ex"));
        }
    }
    return frames;
}
