#include "module/subBoard/backBoard/CBackBoardSimulator.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <algorithm>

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
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    const int screens =
        hub != nullptr && hub->getOgManger() != nullptr ? hub->getOgManger()->getMaxOutputGroupCnt() : 0;
    m_lastAutoBright.assign(static_cast<std::size_t>(std::max(screens, 0)), {0, 0});
}

std::set<ESubBoardChangeFlag> CBackBoardSimulator::updateVideoInfo(const F2A::tagSBoardInfo& /*record*/)
{
    setBoardCntAndSlot({0, 10, 0, 4096, 4115, 4106, 4115, 0, 0});
    return {};
}

std::map<uint8_t, CBackBoardSimulator::FanFactorySetting> CBackBoardSimulator::getFansFactorySettings()
{
    return {{0, {2, 0}}, {1, {1, 0}}, {2, {1, 1}}};
}

std::vector<uint8_t> CBackBoardSimulator::getChipIdxToFpga(uint8_t command, uint8_t subCommand)
{
    const bool secondChip =
        command == 0x95 || command == 0xCC || (command == 0xAD && (subCommand == 7 || subCommand == 8));
    return {static_cast<uint8_t>(secondChip ? 1 : 0)};
}

void CBackBoardSimulator::sendFanHeartBeat()
{
    CArmToFpgaFrame::SendFanHeartBeatInfo(static_cast<tagESubBoardSlot>(GetSlot()));
}

void CBackBoardSimulator::sendFanCtrlInfo2Fpga()
{
    if (!m_fans.isCtrlPending()) {
        return;
    }
    CArmToFpgaFrame::SendFanCtrlInfo(static_cast<tagESubBoardSlot>(GetSlot()));
    m_fans.clearCtrlPending();
}
