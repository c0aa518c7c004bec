/*
 * Extends the shared back board with what this chassis adds: an FPGA at chip index 2, a fixed slot
 * record and a fan entry. Both overrides run the base method first and then put their own values
 * on top.
 */
#include "productTypeConfig/Quillon/simulator/CBackBoardSimulator.h"

#include "module/subBoard/CSubBoardFactory.h"

#include <spdlog/spdlog.h>

namespace Quillon {

static CSubBoardFactory::Register<CBackBoardSimulator> registerCBackBoardSimulator0(EDeviceID::Quillon, Board_Back,
                                                                                    BoardSet_Back);

CBackBoardSimulator::CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index,
                                         CDeviceSimulator* device)
    : ::CBackBoardSimulator(slot, type, set, index, device)
{
    spdlog::info("Quillon::CBackBoardSimulator constructed");
    // The result is only logged, so construction goes on even when it is false.
    const bool added = AddChipSimulator(SAllChipIdx(2), BoardChipType_FPGA, false);
    spdlog::info("ret AddChipSimulator {}", added);
}

std::set<ESubBoardChangeFlag> CBackBoardSimulator::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> changes = ::CBackBoardSimulator::updateVideoInfo(record);
    // Set after the base call so that the fixed record is the last one written; the returned set
    // holds only the changes the base reported.
    setBoardCntAndSlot({0, 20, 0, 4096, 4135, 4096, 4134, 0, 0});
    return changes;
}

std::map<uint8_t, CBackBoardSimulator::FanFactorySetting> CBackBoardSimulator::getFansFactorySettings()
{
    std::map<uint8_t, FanFactorySetting> fans = ::CBackBoardSimulator::getFansFactorySettings();
    // Adds key 3, or replaces the base's entry if it has one.
    fans[3] = {2, 1};
    return fans;
}

}  // namespace Quillon
