#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"

#include "module/base/simulator/CStandInRequests.h"

#include <fmt/format.h>

bool CIpcBoardData::GetIpBoardIPCInfoById(const tagSBoardKey& board, uint16_t ipcId,
                                          tagSIpBoardEachIPCInfo& /*info*/) const
{
    CStandInRequests::record(fmt::format("CIpcBoardData::GetIpBoardIPCInfoById slot{} board{} camera{}", board.slot,
                                         board.boardType, ipcId));
    return false;
}
