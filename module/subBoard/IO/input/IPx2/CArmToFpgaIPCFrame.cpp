#include "module/subBoard/IO/input/IPx2/CArmToFpgaIPCFrame.h"

#include "module/base/simulator/CStandInRequests.h"

#include <fmt/format.h>

void CArmToFpgaIPCFrame::setIpcDeleteIpc(uint16_t slot, ESubBoardID boardType, uint8_t channel, uint16_t camera,
                                         const std::vector<uint16_t>& cameras)
{
    CStandInRequests::record(fmt::format("CArmToFpgaIPCFrame::setIpcDeleteIpc slot{} board{} channel{} camera{} list{}",
                                         slot, static_cast<int>(boardType), channel, camera, cameras.size()));
}

void CArmToFpgaIPCFrame::detectIpBoardIpcStatusInfo(uint16_t slot, ESubBoardID boardType, uint8_t value)
{
    CStandInRequests::record(fmt::format("CArmToFpgaIPCFrame::detectIpBoardIpcStatusInfo slot{} board{} value{}", slot,
                                         static_cast<int>(boardType), value));
}
