/*
 * Starts a firmware upgrade from the chip selection that a host sends in one of two commands. Both
 * localProcess methods give their frame to startUpgrade, which decodes the records into chip
 * entries and passes them to the device's CUpgradeFileProcess. The status that comes back goes
 * through refusal, which turns it into the reply list. The commands differ in record size, in the
 * byte that fills the chip's status and in the warning text.
 */
#include "module/base/upgrade/CUpgradeStartCommands.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <vector>

namespace {
CObjectFactory::Register1<CHostToArmFrame00a102> s_register00a102("CHostToArmFrame00a102");
CObjectFactory::Register1<CHostToArmFrame00a106> s_register00a106("CHostToArmFrame00a106");

constexpr std::size_t kHeadSize = 3;

// Decodes the chip records and starts the upgrade. `recordSize` is the expected record size, which
// also steps from record to record; bytes past the announced size read as 0.
// Returns the status of the start (CUpgradeFileProcess::kStart...).
uint16_t startUpgrade(const CHostToArmBaseFrame& frame, std::size_t recordSize, bool longRecord, const char* warning)
{
    // Byte 1 is the record count and byte 2 the record size the host claims; byte 0 is not read.
    // With a count of 0 setSelectItems is still called, with an empty list.
    const std::vector<uint8_t> head = frame.getDataCopiedVector(kHeadSize, 0);
    const uint8_t count = head[1];
    const uint8_t announced = head[2];
    if (announced != recordSize) {
        spdlog::warn(fmt::runtime(warning), announced);
    }
    // A size mismatch only warns. With 6-byte records an announced 4 keeps bytes 0 to 3 and zeroes
    // 4 and 5, while an announced 9 is cut to 6.
    const std::size_t taken = std::min<std::size_t>(announced, recordSize);
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    std::vector<SRkUpgradeProcessor> chips;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> record = frame.getDataCopiedVector(recordSize, kHeadSize + recordSize * i);
        std::fill(record.begin() + static_cast<std::ptrdiff_t>(taken), record.end(), 0);
        SRkUpgradeProcessor chip;
        // Low byte first: 0x02 0x01 gives 0x0102, slot 258.
        chip.slot = static_cast<uint16_t>(record[0] | (record[1] << 8));
        chip.boardType = static_cast<ESubBoardID>(record[2]);
        chip.chipType = static_cast<EBoardChipType>(record[4]);
        chip.sameTypeChipIdx = SSameTypeChipIdx(record[5]);
        // The all-chip index has to come from the board object; when no board is found, the entry
        // keeps its initial index and is still passed on.
        if (auto* board = device->getSubBoardSimulator<CSubBoardSimulator*>(static_cast<uint16_t>(chip.slot),
                                                                            chip.boardType, 1)) {
            chip.allChipIdx = board->getAllChipIdx(chip.chipType, chip.sameTypeChipIdx);
        }
        chip.status = longRecord ? record[6] : record[2];
        spdlog::info("tarvik pFileProccess->setSelectItems(infoMasks, m_cmdID, m_pfw->interfaceInfo);");
        chips.push_back(chip);
    }
    CDeviceSimulatorHelper* hub = device->getDeviceSimulatorHelper();
    // Without the helper there is no upgrade process to ask, so the host gets the busy status.
    if (hub == nullptr) {
        return CUpgradeFileProcess::kStartBusy;
    }
    const std::shared_ptr<SFrameWrapper>& wrapper = frame.getFrameWrapper();
    return hub->getUpgradeFileProcess().setSelectItems(chips, frame.getSn(),
                                                       wrapper ? wrapper->interface : tagSInterface{});
}

// A started upgrade is followed through the status pushes; a refusal is answered with its status.
CBaseFrame::FrameList refusal(CHostToArmBaseFrame& frame, uint16_t status)
{
    if (status == CUpgradeFileProcess::kStartAccepted) {
        return {};
    }
    // Despite its name the call carries the refusal status here; when it yields no reply, the list
    // stays empty as for an accepted start.
    if (auto reply = frame.responseSuccess(static_cast<tagEReturnStatus>(status), 0, nullptr, 0, true)) {
        return {reply};
    }
    return {};
}
}  // namespace

CHostToArmFrame00a102::CHostToArmFrame00a102(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame00a102::localProcess()
{
    dumpFrame();
    return refusal(*this, startUpgrade(*this, kRecordSize, false,
                                       "CHostToArmFrame00a102 sizeof(SOneChipUpgradeInfoMark) != "
                                       "pStartUpgrade->upgradeInfolen {}"));
}

CHostToArmFrame00a106::CHostToArmFrame00a106(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame00a106::localProcess()
{
    dumpFrame();
    return refusal(*this, startUpgrade(*this, kRecordSize, true,
                                       "CHostToArmFrame00a106 sizeof(SOneChipMutilUpgradeInfo) != "
                                       "pStartUpgrade->upgradeInfolen {}"));
}
