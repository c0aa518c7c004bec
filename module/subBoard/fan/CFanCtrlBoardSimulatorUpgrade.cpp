#include "module/subBoard/fan/CFanCtrlBoardSimulatorUpgrade.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/utils/CCrc32.h"

#include <spdlog/spdlog.h>

#include <mutex>

namespace {
constexpr uint8_t kResultFailed = 1;
constexpr uint8_t kResultNoAddress = 2;
constexpr uint32_t kPercentDone = 10000;

std::mutex& flashMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<IFlashBoardFwOps>& flashSlot()
{
    static std::shared_ptr<IFlashBoardFwOps> flash = std::make_shared<CFlashBoardFwOpsStandIn>();
    return flash;
}

std::shared_ptr<IFlashBoardFwOps> currentFlash()
{
    std::lock_guard lock(flashMutex());
    return flashSlot();
}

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
    : CFwUpgradeBase(chips, pack, cmdId, iface, creator)
{
}

CFanCtrlBoardSimulatorUpgrade::~CFanCtrlBoardSimulatorUpgrade()
{
    CArmToFpgaFrame::m_PauseDetectBoards = false;
}

void CFanCtrlBoardSimulatorUpgrade::setFlashForTesting(std::shared_ptr<IFlashBoardFwOps> flash)
{
    std::lock_guard lock(flashMutex());
    flashSlot() = flash != nullptr ? std::move(flash) : std::make_shared<CFlashBoardFwOpsStandIn>();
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
    const std::shared_ptr<IFlashBoardFwOps> flash = currentFlash();
    if (m_chips.empty() || m_pack == nullptr) {
        spdlog::error("CFanCtrlBoardSimulatorUpgrade::upgrade without a chip or a firmware block");
        setUpgradeResult(kResultFailed);
        resumeFanControl();
        return;
    }
    const uint32_t dataLength = m_pack->header.dataLen;
    updateUpgradeTime(dataLength);
    const IFlashBoardFwOps::SContext context{m_chips.front(), m_pack, m_channel};
    flash->SetOpFlashHeader(context);
    const SRkUpgradeProcessor& chip = m_chips.front();
    const auto slot = static_cast<uint16_t>(chip.slot);
    const ESubBoardID boardType = m_pack->header.boardType;
    spdlog::info("tarvik CFlashBoardFwUpgrade::upgrade slot{}, boardType{}", slot, static_cast<int>(boardType));
    uint32_t address = 0;
    if (!flash->getBoardVersionAddress(tagSBoardKey{slot, static_cast<uint8_t>(boardType)}, chip.chipType,
                                       chip.sameTypeChipIdx, address)) {
        spdlog::error("FindEachBoardVersionAddress failed. slot{}, boardType{}, chipType{}, chipIdx{}", slot,
                      static_cast<int>(boardType), static_cast<int>(chip.chipType), chip.sameTypeChipIdx.value);
        setUpgradeResult(kResultNoAddress);
        resumeFanControl();
        return;
    }
    const uint32_t crc =
        CCrc32::calculateCRC(m_pack->filePath, m_pack->dataStartOffset, uint64_t{m_pack->dataStartOffset} + dataLength);
    spdlog::info("tarvik CFanCtrlBoardSimulatorUpgrade::upgrade  CCrc32::calculateCRC {} datalen{}", crc, dataLength);
    flash->flashBoardClean(context, 0, address);
    if (!flash->isEraseSuccess(context)) {
        flash->setUpgradePercent(context, kPercentDone);
        setUpgradeResult(kResultFailed);
        flash->uploadUpgradeStatus(context);
        resumeFanControl();
        return;
    }
    flash->flashBoardWrite(context, 0, address);
    const bool verified = flash->flashBoardCrcCheck(context, 0, address, static_cast<int>(dataLength), crc);
    setUpgradeResult(verified ? 0 : kResultFailed);
    resumeFanControl();
}
