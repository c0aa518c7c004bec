/*
 * Turns the back board's status records into simulator state: chip 3 records update the fans, and
 * chip 0 records carry genlock, vsync, frequency multiplication and brightness data. For chip 0,
 * updateVideoInfo() checks the length and copies the extension into m_extension.
 * UpdateAutoFreqMultInfo() and autoBrightRefresh() then read that copy through recordByte(), not
 * the record, so the copy has to come first. Temperatures take a path of their own through
 * updateTemperature().
 */
#include "productTypeConfig/Larkin/simulator/CBackBoardSimulator.h"

#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/SBasicDataTypes.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/og/freqMult/COutputGroupFreqMult.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/message/CMessageCenter.h"
#include "runtime/message/CMesssgBase.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace Larkin {

static CSubBoardFactory::Register<CBackBoardSimulator> registerCBackBoardSimulator0(EDeviceID::Larkin, Board_Back,
                                                                                    BoardSet_Back);

namespace {
// The offsets below count from the start of the whole record, while m_extension begins after the
// common part; indexing it means subtracting kCommon.
constexpr std::size_t kCommon = F2A::tagSBoardInfo::kCommonLength;
// Record offsets of the chip-0 record.
constexpr std::size_t kGenlockLines = 598;
constexpr std::size_t kGenlockStatus = 600;
constexpr std::size_t kGenlockTicks = 601;
constexpr std::size_t kAutoFreqMult = 605;
constexpr std::size_t kAutoFreqMultScreens = 5;
constexpr std::size_t kOdckChip = 610;
// Ten 4-byte values fill 612 to 651 and ten 2-byte pairs fill 652 to 671, so the temperature
// follows at 672 without a gap. Changing a count here shifts what comes after it.
constexpr std::size_t kExternalVsync = 612;
constexpr std::size_t kAutoBright = 652;
constexpr std::size_t kTemperature = 672;
constexpr std::size_t kVsyncScreens = 10;
// Rate of the counter behind kGenlockTicks: dividing it by the ticks of one frame gives frames per
// second.
constexpr double kGenlockClockHz = 125000000.0;
constexpr std::size_t kAutoBrightScreens = 10;
constexpr uint8_t kBrightnessChip = 4;
constexpr uint8_t kFanChip = 3;
constexpr int kSensorVersionLog = 67;

// A null device gives a null hub, so callers need to test just the hub.
CDeviceSimulatorHelper* hubOf(CDeviceSimulator* device)
{
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

}  // namespace

CBackBoardSimulator::CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index,
                                         CDeviceSimulator* device)
    : Moraine::CBackBoardSimulator(slot, type, set, index, device)
{
    // Nothing automatic is in effect before the first record.
    std::fill_n(m_extension.begin() + (kAutoFreqMult - kCommon), kAutoFreqMultScreens, 0);
    // Two bytes per screen, the pairs that autoBrightRefresh() reads.
    std::fill_n(m_extension.begin() + (kAutoBright - kCommon), 2 * kAutoBrightScreens, 0);
    spdlog::info("Larkin::CBackBoardSimulator constructed");
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(kFanChip), BoardChipType_ARM},
                        {SAllChipIdx(kBrightnessChip), static_cast<EBoardChipType>(4)}});
    addDefaultSensorChipEntries(kBrightnessChip, kSensorVersionLog);
}

// Takes an offset in the whole record. The lower bound is tested before the subtraction because an
// unsigned difference would wrap around; an offset outside the stored extension reads as 0.
uint8_t CBackBoardSimulator::recordByte(std::size_t offset) const
{
    return offset >= kCommon && offset - kCommon < m_extension.size() ? m_extension[offset - kCommon] : 0;
}

std::set<ESubBoardChangeFlag> CBackBoardSimulator::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    // Done before the checks, so the slot ranges are set even when the record is then rejected.
    setBoardCntAndSlot({0, 5, 0, 4096, 4110, 4102, 4110, 0, 0});
    const std::size_t extension = record.len() == kCommon ? 0 : record.extensionLength();
    if (record.boardType() != Board_Back) {
        return {};
    }
    std::set<ESubBoardChangeFlag> changes;
    // Fan records leave here, before the length check, which concerns chip 0 records.
    if (record.chipIdx() == kFanChip) {
        updataFanInfo(record);
        return changes;
    }
    if (record.chipIdx() != 0) {
        return changes;
    }
    // The extension must be there in full, and in the bytes actually received.
    if (extension < kExtensionLength || record.size() < kCommon + kExtensionLength) {
        spdlog::error("ASSERT_PRINTF: {} {}:{}", "", "simulator/BackBoardSimulator", 103);
        return {};
    }

    tagSGenlockInfo genlock;
    genlock.status = record.u8(kGenlockStatus);
    genlock.hCount = record.u16(kGenlockLines);
    // Two 16-bit halves, low one first: 0xCA05 and 0x001F make 2083333. The cast keeps the shift
    // unsigned.
    const uint32_t ticks = record.u16(kGenlockTicks) | (static_cast<uint32_t>(record.u16(kGenlockTicks + 2)) << 16);
    const bool connected = (genlock.status & 0x01) != 0;
    // Bit 0 of the status means connected. Zero ticks must be kept out of the division; in that
    // case the frame rates keep their initial values.
    if (connected && ticks != 0) {
        const double rate = kGenlockClockHz / ticks;
        genlock.frameRate = static_cast<float>(rate);
        // The 0.005 is half of a hundredth, so cutting the result to a whole number rounds it:
        // 59.94 gives about 5994.5, which cuts to 5994.
        genlock.frameRate100 = (static_cast<float>(rate) + 0.005F) * 100.0F;
    }
    // The genlock record is packed: its fields are copied before the log line binds them.
    const uint16_t lines = genlock.hCount;
    const float frameRate100 = genlock.frameRate100;
    spdlog::debug("qmd_genlock connect = {} genlockVsyncNum = {} genlockHsyncNum = {} freq = {} ", connected, ticks,
                  lines, frameRate100);
    CDeviceSimulatorHelper* hub = hubOf(m_device);
    if (hub != nullptr && hub->getBasicData() != nullptr && hub->getBasicData()->SetGenlockInfo(genlock)) {
        changes.insert(SubBoardChange_Video10);
    }

    setOdckChip(record.u8(kOdckChip), record.u8(kOdckChip + 1));
    // The length check above guarantees that the record holds this many bytes.
    std::copy(record.data() + kCommon, record.data() + kCommon + kExtensionLength, m_extension.begin());

    if (hub != nullptr) {
        CDeviceSimulatorHelper::BP_EXTBoardOgSyncInfo vsync{};
        for (std::size_t i = 0; i < kVsyncScreens; ++i) {
            // Four bytes per screen: for i = 3 the halves are read at 624 and 626.
            const std::size_t at = kExternalVsync + 4 * i;
            vsync[i] = record.u16(at) | (static_cast<uint32_t>(record.u16(at + 2)) << 16);
        }
        hub->DealVsyncChange(vsync);
    }
    UpdateAutoFreqMultInfo();
    fanInfoRefrerah();
    autoBrightRefresh();
    return changes;
}

bool CBackBoardSimulator::updateTemperature(const F2A::tagSBoardInfo& record)
{
    // The common update only: this board's sensor sits in its own record, not where the base
    // board's two sensors are.
    CSubBoardSimulator::updateTemperature(record);
    if (record.boardType() != Board_Back || !record.inPlace() || record.chipIdx() != 0) {
        return false;
    }
    // The cast restores the sign: 0xFFF6 is stored as -10, not 65526.
    storeSensorTemperature(kBrightnessChip, static_cast<int16_t>(record.u16(kTemperature)));
    return false;
}

std::vector<uint8_t> CBackBoardSimulator::getChipIdxToFpga(uint8_t /*command*/, uint8_t /*subCommand*/)
{
    // The answer is chip 0 whatever the command.
    return {0};
}

void CBackBoardSimulator::UpdateAutoFreqMultInfo()
{
    // One byte per screen: i = 4 reads offset 609, the last one before kOdckChip.
    applyAutoFreqMult([this](std::size_t i) { return recordByte(kAutoFreqMult + i); });
}

void CBackBoardSimulator::autoBrightRefresh()
{
    // Two bytes per screen: i = 9 reads offsets 670 and 671, the last pair before kTemperature.
    applyAutoBright([this](std::size_t i) {
        return std::array<uint8_t, 2>{recordByte(kAutoBright + 2 * i), recordByte(kAutoBright + 2 * i + 1)};
    });
}

}  // namespace Larkin
