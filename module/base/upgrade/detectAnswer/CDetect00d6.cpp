/*
 * Answers how long an upgrade would take by preparing one without running it. The chip list is
 * read from the request and handed to a temporary upgrade manager, which creates the upgrades,
 * adds their events and is then asked for the remaining time. While this goes on, the hub's
 * firmware-upgrade work status is held, so the forecast and real upgrade work exclude each other.
 * The answer has a fixed length of 20 bytes, with the seconds at byte 8.
 */
#include "module/base/upgrade/detectAnswer/CDetect00d6.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/CUpgradeManager.h"

#include <spdlog/spdlog.h>

namespace {
CObjectFactory::Register1<CDetect00d6> s_registerDetect("CDetect00d6");
CObjectFactory::Register1<CUpload00d6> s_registerUpload("CUpload00d6");

constexpr std::size_t kCountOffset = 19;
constexpr std::size_t kEntrySizeOffset = 20;
constexpr std::size_t kEntriesOffset = 21;
}  // namespace

CDetect00d6::CDetect00d6(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

// Reads the chip list straight from the request frame. Without request data the list is empty, and
// a list shorter than its count yields the entries that are complete.
std::vector<SRkUpgradeProcessor> CDetect00d6::queriedChips() const
{
    std::vector<SRkUpgradeProcessor> chips;
    const SDetect* request = getDetectData();
    if (request == nullptr) {
        return chips;
    }
    const uint8_t count = request->u8(kCountOffset);
    // The sender's entry size sets the stride, so longer entries work and their extra bytes are
    // skipped. Size 0 or 6 puts the entries at 21, 27, 33; size 8 puts them at 21, 29, 37.
    const std::size_t size = request->u8(kEntrySizeOffset) < 7 ? 6 : request->u8(kEntrySizeOffset);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kEntriesOffset + i * size;
        // Six bytes are read per entry, so an entry cut off by the end of the frame ends the list.
        if (!request->has(at, 6)) {
            break;
        }
        SRkUpgradeProcessor chip;
        // Entry layout: slot in bytes 0 and 1, board type in 2, chip type in 4, same-type index in
        // 5. Byte 3 is not read, and the all-chip index keeps its default.
        chip.slot = request->u16(at);
        chip.boardType = static_cast<ESubBoardID>(request->u8(at + 2));
        chip.chipType = static_cast<EBoardChipType>(request->u8(at + 4));
        chip.sameTypeChipIdx = SSameTypeChipIdx(request->u8(at + 5));
        chip.status = static_cast<uint8_t>(chip.boardType);
        spdlog::info("tarvik pFileProccess->setSelectItems slot_number{} board{} programType{} program_index{}",
                     int32_t{chip.slot}, static_cast<int>(chip.boardType), static_cast<int>(chip.chipType),
                     chip.sameTypeChipIdx.value);
        chips.push_back(chip);
    }
    return chips;
}

int CDetect00d6::getForecastUpgradeTime()
{
    const std::vector<SRkUpgradeProcessor> chips = queriedChips();
    spdlog::info("tarvik pFileProccess->setSelectItems(infoMasks, m_cmdID, m_pfw->interfaceInfo);");
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    if (hub == nullptr) {
        return 0;
    }
    // The forecast asks the boards for events of their own, which would replace the pending events
    // of a running upgrade: it runs only while no upgrade or import runs, and keeps them out
    // meanwhile.
    EDeviceWorkStatus busy = DeviceWorkStatus_FirmwareUpgrade;
    // Once this succeeds, every path must reach the reset below. An early return in between would
    // leave the status set and block later upgrade work.
    if (!hub->testAndSetDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, {DeviceWorkStatus_FileImportExport},
                                         &busy)) {
        spdlog::warn("CDetect00d6: upgrade work status {} is set, no forecast", static_cast<int>(busy));
        return 0;
    }
    tagSInterface from = m_frame ? m_frame->interface : tagSInterface {
    };
    // A private manager: the forecast never touches the program's upgrade state.
    CUpgradeManager forecast;
    // Running is switched off before any upgrade is created. The time is asked for last, after the
    // events have been added.
    forecast.setRunUpgrade(false);
    forecast.createFwUpgrade(chips, from);
    forecast.preAddUpgradeEvent();
    const uint32_t seconds = forecast.CalculateActualRemainTime();
    hub->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, 0);
    forecast.setUpgradeStarted(false);
    return static_cast<int>(seconds);
}

uint32_t CDetect00d6::doDetect()
{
    if (safeGetCastData(0, kLength) == nullptr) {
        return kLength;
    }
    putU32(0, 0xABABABAB);
    putU16(4, kAnswerId);
    const int seconds = getForecastUpgradeTime();
    // The host sees 0 also when there is no hub or other upgrade work is running; only the log
    // tells these cases apart.
    putU16(8, static_cast<uint16_t>(seconds));
    spdlog::info("CArmToHostAnswer::detect00d6 {}", seconds);
    putU16(6, static_cast<uint16_t>(kLength));
    return kLength;
}
