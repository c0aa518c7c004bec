/*
 * Extends the shared back board with an FPGA at chip index 2 and a fixed slot record whose outputs
 * run from 4116 to 4134. Unlike Quillon, it leaves the fan settings to the base.
 */
#include "productTypeConfig/Tessel/simulator/CBackBoardSimulator.h"

#include "module/subBoard/CSubBoardFactory.h"

#include <spdlog/spdlog.h>

namespace Tessel {

static CSubBoardFactory::Register<CBackBoardSimulator> registerCBackBoardSimulator0(EDeviceID::Tessel, Board_Back,
                                                                                    BoardSet_Back);

CBackBoardSimulator::CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index,
                                         CDeviceSimulator* device)
    : ::CBackBoardSimulator(slot, type, set, index, device)
{
    spdlog::info("Tessel::CBackBoardSimulator constructed");
    spdlog::info("{} sizeof(SF2ABP_EXTBoardA7ChipInfo)={}", "CBackBoardSimulator", 359);
    // A false result is only logged and does not stop construction.
    const bool added = AddChipSimulator(SAllChipIdx(2), BoardChipType_FPGA, false);
    spdlog::info("ret AddChipSimulator {}", added);
}

std::set<ESubBoardChangeFlag> CBackBoardSimulator::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> changes = ::CBackBoardSimulator::updateVideoInfo(record);
    // Follows the base call so that this record is the last one set; the changes returned are
    // those the base reported.
    setBoardCntAndSlot({0, 10, 0, 4096, 4135, 4116, 4134, 0, 0});
    return changes;
}

}  // namespace Tessel
