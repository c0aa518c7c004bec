#include "module/subBoard/backBoard/CBackBoardSimulator.h"

#include <spdlog/spdlog.h>

CBackBoardSimulator::CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index,
                                         CDeviceSimulator* device)
    : CIOBoardSimluator(slot, type, set, index, device)
{
    spdlog::info("CBackBoardSimulator constructed");
    spdlog::info("{} sizeof(SF2ABP_EXTBoardA7ChipInfo)={}", "CBackBoardSimulator", 359);
    SetBoardKey(slot, type, set, index);
    m_slotMatch = slot == Board_Back ? 1 : 0;
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(3), BoardChipType_ARM},
                        {SAllChipIdx(4), static_cast<EBoardChipType>(4)},
                        {SAllChipIdx(5), static_cast<EBoardChipType>(4)}});
}
