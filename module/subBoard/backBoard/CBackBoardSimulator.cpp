#include "module/subBoard/backBoard/CBackBoardSimulator.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CStandInRequests.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/fan/CUpload00f5.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <algorithm>

CBackBoardSimulator::CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index,
                                         CDeviceSimulator* device)
    : CIOBoardSimluator(slot, type, set, index, device)
{
    setUpBackBoard(slot, type, set, index);
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    const int screens =
        hub != nullptr && hub->getOgManger() != nullptr ? hub->getOgManger()->getMaxOutputGroupCnt() : 0;
    m_lastAutoBright.assign(static_cast<std::size_t>(std::max(screens, 0)), {0, 0});
}

void CBackBoardSimulator::setUpBackBoard(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index)
{
    spdlog::info("CBackBoardSimulator constructed");
    spdlog::info("{} sizeof(SF2ABP_EXTBoardA7ChipInfo)={}", "CBackBoardSimulator", 359);
    SetBoardKey(slot, type, set, index);
    m_slotMatch = slot == Board_Back ? 1 : 0;
    {
        std::lock_guard lock(m_recordMutex);
        m_channelInfo = {20, 260, 80, 1028, m_channelInfo[4]};
    }
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(3), BoardChipType_ARM},
                        {SAllChipIdx(4), static_cast<EBoardChipType>(4)},
                        {SAllChipIdx(5), static_cast<EBoardChipType>(4)}});
    fanInterfaceAssemble();
}

void CBackBoardSimulator::addDefaultSensorChipEntries(uint8_t chip, int logValue)
{
    CChipSimulator* simulator = GetChipSimluator(SAllChipIdx(chip));
    const uint8_t sameType = simulator != nullptr ? simulator->getChipKey().sameTypeChipIdx.value : 0;
    spdlog::info("tarvik eachFpgaVersion.chipIdx{} {}", chip, logValue);
    tagSEachFpgaVersion version;
    version.chipType = 4;
    version.allChipIdx = chip;
    version.sameTypeChipIdx = sameType;
    version.pcbVersion16 = 2;
    version.pcbVersion = 2;
    version.majorVersion = 1;
    version.minorVersion = 1;
    version.updated = 1;
    UpdateChipVersionInfo(version);
    tagSBoardTempChipInfo temperature;
    temperature.chipType = 4;
    temperature.allChipIdx = chip;
    temperature.flags = 3;
    temperature.sameTypeChipIdx = sameType;
    UpdateChipTempInfo(temperature);
}

void CBackBoardSimulator::fanInterfaceAssemble()
{
    // Only the base's settings can be read while the base is constructed; a product's own
    // settings take effect when it assembles again.
    std::map<uint8_t, FanFactorySetting> fans = getFansFactorySettings();
    std::lock_guard lock(m_recordMutex);
    m_fanInterfaces = std::move(fans);
}

void CBackBoardSimulator::fanInfoRefrerah()
{
    auto push = std::make_shared<CUpload00f5>("CUpload00f5");
    push->setSubBoards({getBoardKey()});
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}

void CBackBoardSimulator::updataFanInfo(const F2A::tagSBoardInfo& record)
{
    CStandInRequests::record(fmt::format("updataFanInfo slot{} chip{} bytes{}", GetSlot(),
                                         static_cast<unsigned>(record.chipIdx()), record.size()));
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
