/*
 * Flashes new firmware into one chip of a fan-control board. upgrade first stops control frames
 * and board detection, then finds the flash address, erases, writes and checks the CRC, and
 * records a result for the slot and for the whole upgrade. The stop acts on state shared by all
 * fan-control boards, so every return path of upgrade has to go through resumeFanControl.
 */
#include "module/subBoard/fan/CFanCtrlBoardSimulatorUpgrade.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/utils/CCrc32.h"

#include <spdlog/spdlog.h>

namespace {
constexpr uint8_t kResultFailed = 1;
constexpr uint8_t kResultNoAddress = 2;

// Covers all fan-control boards, not just the one being upgraded. Each board changes its flag
// under its own mutex, so the caller must hold none of them.
void setControlSendOnAllFanBoards(bool allowed)
{
    for (CFanCtrlBoardSimulator* board :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<CFanCtrlBoardSimulator*>(1)) {
        board->setControlSend(allowed);
    }
}
}  // namespace

CFanCtrlBoardSimulatorUpgrade::CFanCtrlBoardSimulatorUpgrade(const std::vector<SRkUpgradeProcessor>& chips,
                                                             tagSFirmwarePack* pack, uint16_t cmdId,
                                                             tagSInterface& iface, CEventCreator* creator)
    : CFlashBoardFwUpgrade(chips, pack, cmdId, iface, creator)
{
    m_channel = FrameChannelType_ATF_SPI;
}

CFanCtrlBoardSimulatorUpgrade::~CFanCtrlBoardSimulatorUpgrade()
{
    // Clears the pause flag again, for an object that goes away without upgrade having reached
    // resumeFanControl.
    CArmToFpgaFrame::m_PauseDetectBoards = false;
}

void CFanCtrlBoardSimulatorUpgrade::resumeFanControl()
{
    setControlSendOnAllFanBoards(true);
    CArmToFpgaFrame::m_PauseDetectBoards = false;
}

void CFanCtrlBoardSimulatorUpgrade::upgrade()
{
    setControlSendOnAllFanBoards(false);
    CArmToFpgaFrame::m_PauseDetectBoards = true;
    const std::vector<SRkUpgradeProcessor> chips = GetUpgradeProcessor();
    // Without a chip there is no slot to report on, so only the overall result is set.
    if (chips.empty() || m_pack == nullptr) {
        spdlog::error("CFanCtrlBoardSimulatorUpgrade::upgrade without a chip or a firmware block");
        CFwUpgradeBase::setUpgradeResult(kResultFailed);
        resumeFanControl();
        return;
    }
    const uint32_t dataLength = m_pack->header.dataLen;
    updateUpgradeTime(dataLength);
    SetOpFlashHeader();
    // Only the first chip of the list is flashed.
    const SRkUpgradeProcessor& chip = chips.front();
    const auto slot = static_cast<uint16_t>(chip.slot);
    const ESubBoardID boardType = m_pack->header.boardType;
    spdlog::info("tarvik CFlashBoardFwUpgrade::upgrade slot{}, boardType{}", slot, static_cast<int>(boardType));
    uint32_t address = 0;
    if (!getBoardVersionAddress(tagSBoardKey{slot, static_cast<uint8_t>(boardType)}, chip.chipType,
                                chip.sameTypeChipIdx, address)) {
        spdlog::error("FindEachBoardVersionAddress failed. slot{}, boardType{}, chipType{}, chipIdx{}", slot,
                      static_cast<int>(boardType), static_cast<int>(chip.chipType), chip.sameTypeChipIdx.value);
        setUpgradeResult(kResultNoAddress, slot);
        CFwUpgradeBase::setUpgradeResult(kResultNoAddress);
        resumeFanControl();
        return;
    }
    // Takes start and end offsets in the pack file, not a length: offset 0x200 with 0x1000 bytes
    // ends at 0x1200. The sum is 64 bits wide so that it cannot wrap.
    const uint32_t crc =
        CCrc32::calculateCRC(m_pack->filePath, m_pack->dataStartOffset, uint64_t{m_pack->dataStartOffset} + dataLength);
    spdlog::info("tarvik CFanCtrlBoardSimulatorUpgrade::upgrade  CCrc32::calculateCRC {} datalen{}", crc, dataLength);
    flashBoardClean(0, address);
    // Nothing is written over a failed erase. The percentage is set to full, so progress still
    // reaches its end along with the failure.
    if (!isEraseSuccess()) {
        setUpgradePercent(kFullPercent);
        setUpgradeResult(kResultFailed, slot);
        uploadUpgradeStatus();
    } else {
        flashBoardWrite(0, address);
        flashBoardCrcCheck(0, address, static_cast<int>(dataLength), crc);
    }
    // Both branches leave their outcome in the slot's result, which becomes the overall one.
    CFwUpgradeBase::setUpgradeResult(slotResult(slot));
    resumeFanControl();
}
