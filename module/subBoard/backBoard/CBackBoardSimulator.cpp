/*
 * Keeps the state of the back board from the records its chips report and builds the fan frames
 * sent back to it. updateVideoInfo() copies the chip payloads first; the screen, brightness and
 * fan refreshes then read those copies. Fans come in two arrangements: Larkin drives a back-board
 * group through updataFanInfo(), other products have switch-board and front-chamber fans read from
 * chip 0. m_fanMutex guards the fan groups, fan count and setting mode, m_recordMutex the channel
 * information and serdes parameters. Methods that send fan frames release the fan lock first,
 * because the frame builders take it themselves.
 */
#include "module/subBoard/backBoard/CBackBoardSimulator.h"

#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/SBasicDataTypes.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/og/freqMult/COutputGroupFreqMult.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/fan/CFanRecords.h"
#include "module/subBoard/fan/CUpload00f5.h"
#include "module/subBoard/tagSBoardInfo.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/message/CMessageCenter.h"
#include "runtime/message/CMesssgBase.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

// Counts chip-0 records between two fan refreshes. It is static, so all objects of the class share
// one count.
std::atomic<uint8_t> CBackBoardSimulator::s_refreshCounter{0};

namespace {
// The chip that reports without a model of its own (its records carry the channel information).
constexpr uint8_t kChipWithoutModel = 2;
// Payload offsets below count from the end of the common part: add this length when reading a
// record, but not when reading the stored payload copies.
constexpr std::size_t kCommon = F2A::tagSBoardInfo::kCommonLength;
constexpr uint16_t kBackBoardSlot = 241;
constexpr uint8_t kFanChip = 3;
// Chip-0 payload offsets.
constexpr std::size_t kGenlockLines = 6;
constexpr std::size_t kGenlockStatus = 8;
constexpr std::size_t kGenlockTicks = 9;
constexpr std::size_t kAutoFreqMult = 27;
constexpr std::size_t kOdckChip = 38;
// The twenty 32-bit vsync words lie in two separate runs: sixteen from offset 46 and four from
// offset 320.
constexpr std::size_t kVsyncFirst = 46;
constexpr std::size_t kVsyncLast = 320;
// Two bytes per screen, first the enable and then the level: screen 3 has its pair at 124 and 125.
constexpr std::size_t kAutoBright = 118;
constexpr std::size_t kSensorChip4 = 206;
constexpr std::size_t kSensorChip5 = 238;
// Chip-1 payload offsets of the two raw environment sensors.
constexpr std::size_t kEnvironment1 = 22;
constexpr std::size_t kEnvironment2 = 24;
// The raw reading of a sensor that is not there. It has to be tested before decoding, which would
// otherwise turn it into about 142.9 degrees.
constexpr uint16_t kSensorAbsent = 0x7FFF;
constexpr double kGenlockClockHz = 125000000.0;
// Dead band for reported fan speeds: a difference of exactly 100 is still ignored, 101 is stored.
constexpr uint32_t kSpeedStep = 100;
// One nanosecond short of 20 seconds, so that the strict comparison in updataFanInfo() already
// passes when exactly 20 seconds have gone by.
constexpr std::chrono::nanoseconds kAutoFanPeriod{19999999999LL};
constexpr uint16_t kFactoryFanCountSlot241 = 12;
constexpr int kSensorVersionLog = 83;
// Run-speed payload offsets of the switch-board and front-chamber fans by fan index.
constexpr std::array<std::size_t, 2> kSwitchBoardSpeedAt{202, 256};
// The 32-bit speeds are not evenly spaced in the payload, hence a table per fan type. Its size is
// the upper limit for the fan index.
constexpr std::array<std::size_t, 4> kFrontChamberSpeedAt{225, 233, 260, 264};
// The locate order of the external fan control frame.
constexpr std::array<std::pair<EFanType, uint8_t>, 6> kLocate{{{2, 0}, {1, 0}, {1, 1}, {2, 1}, {1, 2}, {1, 3}}};

// Null when there is no device, so callers test the one result instead of both pointers.
CDeviceSimulatorHelper* hubOf(CDeviceSimulator* device)
{
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

void pushFanAnswer()
{
    IDataToHost::pushSharedPtrToHost({std::make_shared<CUpload00f5>("CUpload00f5")}, UploadMethod_Active);
}
}  // namespace

// The chip models must exist before the default entries of chips 4 and 5 are made, because those
// look up their chip's key; setUpBackBoard() creates them.
CBackBoardSimulator::CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index,
                                         CDeviceSimulator* device)
    : CIOBoardSimluator(slot, type, set, index, device)
{
    setUpBackBoard(slot, type, set, index);
    addDefaultSensorChipEntries(4, kSensorVersionLog);
    addDefaultSensorChipEntries(5, -1);
    // Starting the period here puts the first temperature-driven speed change at least one full
    // period after construction.
    m_lastAutoFanRun = m_clock();
    CDeviceSimulatorHelper* hub = hubOf(device);
    const int screens =
        hub != nullptr && hub->getOgManger() != nullptr ? hub->getOgManger()->getMaxOutputGroupCnt() : 0;
    // One pair per screen, switched off, so a first record with the enable set counts as a change.
    // A negative screen count is raised to 0, since the cast would otherwise make it a huge size.
    m_lastAutoBright.assign(static_cast<std::size_t>(std::max(screens, 0)), {0, 0});
}

CBackBoardSimulator::~CBackBoardSimulator()
{
    fanInterfaceDismental();
}

// Decides between the two fan arrangements: twelve fans in the back-board group on Larkin, six in
// the switch-board and front-chamber groups elsewhere.
bool CBackBoardSimulator::isLarkin() const
{
    return CDifferenceTypeFactory::getNowDeviceIDByJson() == EDeviceID::Larkin;
}

void CBackBoardSimulator::setUpBackBoard(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index)
{
    spdlog::info("CBackBoardSimulator constructed");
    spdlog::info("{} sizeof(SF2ABP_EXTBoardA7ChipInfo)={}", "CBackBoardSimulator", kChip0PayloadSize);
    SetBoardKey(slot, type, set, index);
    m_slotMatch = slot == kBackBoardSlot ? 1 : 0;
    {
        std::lock_guard lock(m_recordMutex);
        // The first four values are set back and the fifth is kept: the right-hand side is built
        // in full, including the old fifth value, before the assignment.
        m_channelInfo = {20, 260, 80, 1028, m_channelInfo[4]};
    }
    // Index 2 is left out on purpose, as that chip has no model. Records from it have to be
    // filtered before code that expects one.
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(3), BoardChipType_ARM},
                        {SAllChipIdx(4), static_cast<EBoardChipType>(4)},
                        {SAllChipIdx(5), static_cast<EBoardChipType>(4)}});
    {
        // The block ends the lock before fanInterfaceAssemble(), which takes the same mutex.
        std::lock_guard lock(m_fanMutex);
        m_settingMode = 0;
    }
    fanInterfaceAssemble();
}

// Gives a sensor chip a version and a temperature entry before any record has arrived. Later only
// the temperature is refreshed, by storeSensorTemperature(), as the readings come inside chip 0's
// payload. A negative logValue means no log line.
void CBackBoardSimulator::addDefaultSensorChipEntries(uint8_t chip, int logValue)
{
    CChipSimulator* simulator = GetChipSimluator(SAllChipIdx(chip));
    const uint8_t sameType = simulator != nullptr ? simulator->getChipKey().sameTypeChipIdx.value : 0;
    if (logValue >= 0) {
        spdlog::info("tarvik eachFpgaVersion.chipIdx{} {}", chip, logValue);
    }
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

// Splits a signed reading into magnitude and flags: 45 degrees become 4500 with flags 1, -5
// degrees become 500 with flags 3. Whole degrees from -327 to 327 fit into the 16 bits.
void CBackBoardSimulator::storeSensorTemperature(uint8_t chip, int16_t wholeDegrees)
{
    // Hundredths of a degree, cut to 16 bits as the sensor chips report them.
    const auto t = static_cast<int16_t>(static_cast<int32_t>(wholeDegrees) * 100);
    CChipSimulator* simulator = GetChipSimluator(SAllChipIdx(chip));
    tagSBoardTempChipInfo info;
    info.chipType = 4;
    info.allChipIdx = chip;
    info.sameTypeChipIdx = simulator != nullptr ? simulator->getChipKey().sameTypeChipIdx.value : 0;
    // Zero is flagged like a negative reading, since the test is for less than 1.
    info.flags = t < 1 ? 3 : 1;
    info.temperature = static_cast<uint16_t>(std::abs(static_cast<int32_t>(t)));
    UpdateChipTempInfo(info);
}

// Reads the stored copy of chip 0's payload, low byte first: the bytes 0x34, 0x12 give 0x1234. The
// copy has to be filled by updateVideoInfo() beforehand.
uint16_t CBackBoardSimulator::chip0U16(std::size_t offset) const
{
    return static_cast<uint16_t>(chip0Byte(offset) | (chip0Byte(offset + 1) << 8));
}

uint32_t CBackBoardSimulator::chip0U32(std::size_t offset) const
{
    return chip0U16(offset) | (static_cast<uint32_t>(chip0U16(offset + 2)) << 16);
}

// Builds the fan group or groups of the product. On Larkin all twelve fans start as not connected.
// On the others the old groups are taken down and cleared first, so calling this again does not
// add the fans twice.
void CBackBoardSimulator::fanInterfaceAssemble()
{
    std::lock_guard lock(m_fanMutex);
    if (isLarkin()) {
        std::vector<Fan*> fans;
        for (uint8_t i = 0; i < 12; ++i) {
            auto* fan = new Fan();
            fan->setFanKey(kBackBoardFans, i, FanConnected_No);
            fans.push_back(fan);
        }
        replaceGroup(kBackBoardFans, std::move(fans));
        return;
    }
    fanInterfaceDismental();
    m_fanMap.clear();
    // Only this product has the second switch-board fan connected. Fans that are not connected are
    // put into the map too, so the control frame has an entry for them.
    const bool fourthFan = CDifferenceTypeFactory::getNowDeviceIDByJson() == EDeviceID::Quillon;
    const std::array<std::tuple<EFanType, uint8_t, EFanConnected>, 6> fans{{
        {kSwitchBoardFans, 0, FanConnected_Yes},
        {kSwitchBoardFans, 1, fourthFan ? FanConnected_Yes : FanConnected_No},
        {kFrontChamberFans, 0, FanConnected_Yes},
        {kFrontChamberFans, 1, FanConnected_Yes},
        {kFrontChamberFans, 2, FanConnected_No},
        {kFrontChamberFans, 3, FanConnected_No},
    }};
    for (const auto& [type, index, state] : fans) {
        auto* fan = new Fan();
        fan->setFanKey(type, index, state);
        m_fanMap[type].push_back(fan);
    }
}

// Brings the stored fan mode into effect once the board is up. The mode is read after loadParam(),
// so that parameters loaded there count, and the first fan's mode is then set for the whole group.
bool CBackBoardSimulator::startDone()
{
    m_changeFlags.insert(SubBoardChange_StartDone);
    m_changeFlags.insert(SubBoardChange_Version);
    m_changeFlags.insert(SubBoardChange_ErrorCode);
    loadParam();
    std::optional<EFanClientWorkMode> mode;
    {
        // The mode is copied out and the lock dropped, because SetFanWorkMode() takes the lock
        // itself.
        std::lock_guard lock(m_fanMutex);
        if (const std::vector<Fan*>& group = m_fanMap[kBackBoardFans]; !group.empty()) {
            mode = group.front()->GetFanWorkMode();
        }
    }
    if (!mode) {
        // Only one product wires fans to the back board: on the others the group is empty by design.
        spdlog::info("m_fanMap is empty");
    } else {
        spdlog::info("fan board start set workMode {}", *mode);
        SetFanWorkMode(CFpgaFanSimulator::kAllFans, *mode);
    }
    return CSubBoardSimulator::startDone();
}

// Chip 0's record also carries the readings of sensor chips 4 and 5, which are stored here as if
// those chips had reported. The result tells only whether the base class saw a change, not whether
// a sensor reading moved.
bool CBackBoardSimulator::updateTemperature(const F2A::tagSBoardInfo& record)
{
    // Chip 2 reports every second and has no model: its records carry only the channel
    // information, no temperature or version to keep, and are no sign of a wrong board.
    if (record.chipIdx() == kChipWithoutModel) {
        return false;
    }
    const bool changed = CSubBoardSimulator::updateTemperature(record);
    if (record.boardType() != Board_Back || !record.inPlace() || record.chipIdx() != 0) {
        return changed;
    }
    // The cast to a signed type keeps readings below zero: 0xFFFB is taken as -5, not 65531.
    storeSensorTemperature(4, static_cast<int16_t>(record.u16(kCommon + kSensorChip4)));
    storeSensorTemperature(5, static_cast<int16_t>(record.u16(kCommon + kSensorChip5)));
    return changed;
}

// Turns a record into the version entry of its chip and returns what UpdateChipVersionInfo()
// reports. Records of other boards, of a board not in place and of chip 2 are dropped.
bool CBackBoardSimulator::updateBoardVersion(const F2A::tagSBoardInfo& record)
{
    if (record.boardType() != Board_Back || !record.inPlace() || record.chipIdx() == kChipWithoutModel) {
        return false;
    }
    const SAllChipIdx chipIdx(record.chipIdx());
    const uint8_t status = record.upgradeStatus();
    tagSEachFpgaVersion version;
    version.chipType = GetChipTypeByChipIdx(chipIdx);
    version.allChipIdx = chipIdx.value;
    version.sameTypeChipIdx = getSameTypeChipIdx(chipIdx).second.value;
    // Bits 0 to 2 and bit 4 of the status form a four-bit number, and bit 3 between them is a flag
    // of its own. A status of 0x1D gives 5 plus 8, so 13, with the flag set.
    version.upgradeStatus = static_cast<uint8_t>((status & 0x07) | ((status >> 1) & 0x08));
    version.statusFlag = (status >> 3) & 0x1;
    // The record counts PCB versions from 0, the stored entry from 1.
    version.pcbVersion16 = static_cast<uint16_t>(record.pcbVersion() + 1);
    version.pcbVersion = static_cast<uint8_t>(record.pcbVersion() + 1);
    version.majorVersion = record.majorVersion();
    version.minorVersion = record.minorVersion();
    version.programLengthHigh = static_cast<uint32_t>(record.programLengthHigh()) * 65536U;
    version.programLengthLow = record.programLengthLow();
    version.value32 = static_cast<uint32_t>(record.versionValue()) * 65536U;
    // The cast cuts the product to 16 bits, so only the low ten bits of programLengthHigh()
    // survive.
    version.value16b = static_cast<uint16_t>(record.programLengthHigh() * 64U);
    version.updated = 1;
    return UpdateChipVersionInfo(version);
}

// Takes in one record, by chip: chip 0 feeds genlock, vsync, screens and fans, chip 1 is only
// stored, chip 2 sets the channel information back. The returned set names only a genlock change;
// the other refreshes inform their listeners themselves.
std::set<ESubBoardChangeFlag> CBackBoardSimulator::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    const std::size_t length = record.len() == kCommon ? 0 : record.extensionLength();
    setBoardCntAndSlot({0, 10, 0, 4096, 4115, 4106, 4115, 0, 0});
    if (record.boardType() != Board_Back) {
        return {};
    }
    std::set<ESubBoardChangeFlag> changes;
    const uint8_t chip = record.chipIdx();
    if (chip == 0) {
        // A payload that is too short is refused before any field is read, so the stored copy and
        // everything derived from it stay as they were.
        if (length < kChip0PayloadSize) {
            spdlog::error("ASSERT_PRINTF: {} {}:{}", "", "module/subBoard/backBoard/BackBoardSimulator", __LINE__);
            return {};
        }
        tagSGenlockInfo genlock;
        genlock.status = record.u8(kCommon + kGenlockStatus);
        genlock.hCount = record.u16(kCommon + kGenlockLines);
        const uint32_t ticks = record.u16(kCommon + kGenlockTicks) |
                               (static_cast<uint32_t>(record.u16(kCommon + kGenlockTicks + 2)) << 16);
        const bool connected = (genlock.status & 0x01) != 0;
        // The rate is the 125 MHz clock divided by the ticks of one period: 2500000 ticks give 50
        // Hz. Zero ticks would divide by zero, so the rate then keeps its default.
        if (connected && ticks != 0) {
            const double rate = kGenlockClockHz / ticks;
            genlock.frameRate = static_cast<float>(rate);
            // Hundredths of a hertz with half a hundredth added, so cutting off the fraction later
            // rounds to the nearest: 50 Hz is stored as about 5000.5.
            genlock.frameRate100 = (static_cast<float>(rate) + 0.005F) * 100.0F;
        }
        // The record is packed: its fields go to the log as copies, never bound by reference.
        spdlog::debug("qmd_genlock connect = {} genlockVsyncNum = {} genlockHsyncNum = {} freq = {} ",
                      connected ? 1 : 0, ticks, uint16_t{genlock.hCount}, float{genlock.frameRate100});
        CDeviceSimulatorHelper* hub = hubOf(m_device);
        if (hub != nullptr && hub->getBasicData() != nullptr && hub->getBasicData()->SetGenlockInfo(genlock)) {
            changes.insert(SubBoardChange_Video10);
        }
        setOdckChip(record.u8(kCommon + kOdckChip), record.u8(kCommon + kOdckChip + 1));
        // The copy must be complete before the vsync words are collected and the refreshes below
        // run, since they read m_chip0 and not the record.
        for (std::size_t i = 0; i < kChip0PayloadSize; ++i) {
            m_chip0[i] = record.u8(kCommon + i);
        }
        if (hub != nullptr) {
            // Joins the two runs of the payload into one array: entries 0 to 15 from the first
            // run, 16 to 19 from the second.
            CDeviceSimulatorHelper::BP_EXTBoardOgSyncInfo vsync{};
            for (std::size_t i = 0; i < 16; ++i) {
                vsync[i] = chip0U32(kVsyncFirst + 4 * i);
            }
            for (std::size_t i = 0; i < 4; ++i) {
                vsync[16 + i] = chip0U32(kVsyncLast + 4 * i);
            }
            hub->DealVsyncChange(vsync);
        }
        UpdateAutoFreqMultInfo();
        // On Larkin the fan state comes through updataFanInfo() instead, and the chamber groups
        // are not built.
        if (!isLarkin()) {
            fanInfoRefrerah();
        }
        autoBrightRefresh();
    } else if (chip == 1) {
        if (length < kChip1PayloadSize) {
            spdlog::error("ASSERT_PRINTF: {} {}:{}", "", "module/subBoard/backBoard/BackBoardSimulator", __LINE__);
            return {};
        }
        // Nothing is derived here. autoSetFanSpeed() picks the two environment sensors out of this
        // copy during a later chip-0 record.
        for (std::size_t i = 0; i < kChip1PayloadSize; ++i) {
            m_chip1[i] = record.u8(kCommon + i);
        }
    } else if (chip == 2) {
        if (length < kChip2PayloadSize) {
            spdlog::error("ASSERT_PRINTF: {} {}:{}", "", "module/subBoard/backBoard/BackBoardSimulator", __LINE__);
            return {};
        }
        std::lock_guard lock(m_recordMutex);
        m_channelInfo = {20, 260, 80, 1028, m_channelInfo[4]};
    }
    return changes;
}

CSubBoardSimulator::ChipGroups CBackBoardSimulator::getChipSimulators(BetweenArmAndFpga1 selector)
{
    ChipGroups groups = CSubBoardSimulator::getChipSimulators(selector);
    // The frames of these kinds reach the back board through its chip 0 alone.
    for (const uint8_t kind : {97, 101, 102}) {
        groups[static_cast<BetweenArmAndFpga1>(kind)] = {{Board_Back, {SAllChipIdx(0)}}};
    }
    return groups;
}

// Names the chip a command is meant for. Command 173 goes to chip 1 only with subcommand 7 or 8;
// with subcommand 6, for example, it goes to chip 0.
std::vector<uint8_t> CBackBoardSimulator::getChipIdxToFpga(uint8_t command, uint8_t subCommand)
{
    const bool secondChip =
        command == 149 || command == 204 || (command == 173 && (subCommand == 7 || subCommand == 8));
    return {static_cast<uint8_t>(secondChip ? 1 : 0)};
}

// The key is the number under which GetFansInfo() lists the fan, the value its group and its index
// there.
std::map<uint8_t, CBackBoardSimulator::FanFactorySetting> CBackBoardSimulator::getFansFactorySettings()
{
    return {{0, {kSwitchBoardFans, 0}}, {1, {kFrontChamberFans, 0}}, {2, {kFrontChamberFans, 1}}};
}

// --- screens ---

void CBackBoardSimulator::applyAutoFreqMult(const std::function<uint8_t(std::size_t)>& infoOf)
{
    // infoOf supplies one byte per screen, so the loop does not depend on where the data comes
    // from. Without a screen manager nothing happens.
    CDeviceSimulatorHelper* hub = hubOf(m_device);
    COutputGroupManger* screens = hub != nullptr ? hub->getOgManger() : nullptr;
    if (screens == nullptr) {
        return;
    }
    const auto count = static_cast<std::size_t>(std::max(screens->getMaxOutputGroupCnt(), 0));
    for (std::size_t i = 0; i < count; ++i) {
        std::shared_ptr<COutputGroup> screen = screens->getOutputGroup(SScreenGroupId(static_cast<uint8_t>(i)));
        if (screen == nullptr || screen->getFreqMult() == nullptr) {
            continue;
        }
        // Only the low four bits count: 0xA3 is taken as 3. The message goes out only for a screen
        // whose stored value changed.
        const tagUAutoFreqMultInfo info = infoOf(i) & 0x0F;
        if (screen->getFreqMult()->UpdateAutoFreqMultInfo(&info)) {
            CMessageCenter::instance()->publish(
                std::make_shared<CMesssgGroup>("MSG_EXTBP_AutoFreqMultInfo_Change", screen->getOutputGroupIdx()));
        }
    }
}

// Applies one enable and level pair per screen and compares the enable with that of the last
// record. A changed enable switches the automatic brightness on or off; an unchanged one that is
// on only updates the level.
void CBackBoardSimulator::applyAutoBright(const std::function<std::array<uint8_t, 2>(std::size_t)>& entryOf)
{
    CDeviceSimulatorHelper* hub = hubOf(m_device);
    COutputGroupManger* screens = hub != nullptr ? hub->getOgManger() : nullptr;
    if (screens == nullptr) {
        return;
    }
    const auto count = static_cast<std::size_t>(std::max(screens->getMaxOutputGroupCnt(), 0));
    std::vector<std::array<uint8_t, 2>> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const std::array<uint8_t, 2> entry = entryOf(i);
        const uint8_t enable = entry[0];
        uint8_t value = entry[1];
        // Stored before the check for a missing screen, so the position in the list stays equal to
        // the screen number.
        seen.push_back(entry);
        // A screen beyond the remembered list counts as having been off.
        const uint8_t old = i < m_lastAutoBright.size() ? m_lastAutoBright[i][0] : 0;
        std::shared_ptr<COutputGroup> screen = screens->getOutputGroup(SScreenGroupId(static_cast<uint8_t>(i)));
        if (screen == nullptr) {
            continue;
        }
        COutputGroupColor* color = screen->getColor();
        // Without linear net-port levels the sensor's level is taken through the panel's gamma.
        if ((color->GetOGColorTemperature().flag & tagSOGColorTemperature::kBetterGray) == 0) {
            // With exponent 2.5 the ends stay put and the middle drops: 0 stays 0, 255 stays 255
            // and 128 becomes 45.
            value = static_cast<uint8_t>(std::pow(static_cast<double>(value / 255.0F), 2.5) * 255.0);
        }
        if (enable != old) {
            color->SetOGAutoBright(enable, value);
            color->SetOGAutoBrightEnable(enable);
            if (enable == 1) {
                spdlog::info("func opend : autoBrightEnable {} autoBrightValue {}", enable, value);
            } else {
                // With the automatic off, the screen's own brightness parameter is sent to the
                // FPGA again and the change is announced. A missing frame sender skips only the
                // sending.
                spdlog::info("func close : recover light {}", color->GetOGBright());
                if (CArmToFpgaFrame* frames = hub->getArmToFpgaFrame(); frames != nullptr) {
                    std::set<EFpgaParam> params{ogBrightness};
                    frames->SetParamToFpga(params, std::vector<std::shared_ptr<COutputGroup>>{screen}, false);
                }
                color->paramChangeNotify(AnsHeader_OGColorAndBright, 0, tagSInterface{});
            }
        } else if (enable == 1 && color->SetOGAutoBright(1, value)) {
            spdlog::info("data changed autoBrightEnable {} autoBrightValue {}", enable, value);
        }
    }
    // A second pass, after all screens are up to date. Each screen with the automatic on is
    // announced on every record, even when its level did not change.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i][0] != 1) {
            continue;
        }
        if (auto screen = screens->getOutputGroup(SScreenGroupId(static_cast<uint8_t>(i))); screen != nullptr) {
            screen->getColor()->paramChangeNotify(AnsHeader_OGColorAndBright, 0, tagSInterface{});
        }
    }
    // Becomes the comparison base for the next record, so it may be replaced only after the loops
    // above are done with it.
    m_lastAutoBright = std::move(seen);
}

void CBackBoardSimulator::UpdateAutoFreqMultInfo()
{
    applyAutoFreqMult([this](std::size_t i) { return chip0Byte(kAutoFreqMult + i); });
}

void CBackBoardSimulator::autoBrightRefresh()
{
    applyAutoBright([this](std::size_t i) {
        return std::array<uint8_t, 2>{chip0Byte(kAutoBright + 2 * i), chip0Byte(kAutoBright + 2 * i + 1)};
    });
}

// --- switch-board and front-chamber fans ---

void CBackBoardSimulator::fanInfoRefrerah()
{
    // Slows the fan refresh down. Counting from 0, the first four calls only count and the fifth
    // refreshes; afterwards the count restarts at 1, so every fourth call refreshes.
    if (s_refreshCounter < 4) {
        ++s_refreshCounter;
        return;
    }
    s_refreshCounter = 0;
    bool switchBoard = false;
    bool frontChamber = false;
    {
        // One lock covers both groups, and each result goes into its own variable so that a change
        // in the first does not skip the second. The lock ends before autoSetFanSpeed(), which
        // takes it again.
        std::lock_guard lock(m_fanMutex);
        switchBoard = updateSwitchBoardFans();
        frontChamber = updateFrontChamberFans();
    }
    if (switchBoard || frontChamber) {
        pushFanAnswer();
    }
    autoSetFanSpeed();
    s_refreshCounter = 1;
}

// Stores the speeds chip 0 reports for one fan group. The caller must hold m_fanMutex, as the
// group is walked and changed here without locking.
bool CBackBoardSimulator::updateChamberFans(EFanType type, uint8_t limit, bool logChange)
{
    bool changed = false;
    for (Fan* fan : m_fanMap[type]) {
        const uint8_t index = fan->GetFanIdx();
        // Stops an index that would read past the end of the offset table.
        if (index >= limit) {
            spdlog::error("fan idx {} is out of limit {}", index, limit);
            return false;
        }
        const uint32_t speed =
            chip0U32(type == kSwitchBoardFans ? kSwitchBoardSpeedAt[index] : kFrontChamberSpeedAt[index]);
        const uint32_t stored = fan->GetFanRunSpeed();
        // The smaller value is taken from the larger because the numbers are unsigned and would
        // wrap around. With 3000 stored, 3100 is ignored and 3101 is stored and reported as a
        // change.
        if ((speed > stored ? speed - stored : stored - speed) > kSpeedStep) {
            if (logChange) {
                spdlog::info("sw fan {} update fan speed {}", index, speed);
            }
            fan->UpdateFanRunSpeed(speed);
            changed = true;
        }
    }
    return changed;
}

bool CBackBoardSimulator::updateSwitchBoardFans()
{
    return updateChamberFans(kSwitchBoardFans, 2, true);
}

bool CBackBoardSimulator::updateFrontChamberFans()
{
    return updateChamberFans(kFrontChamberFans, 4, false);
}

// Converts a raw environment reading to degrees. For an absent sensor it returns false and leaves
// out untouched, so the caller's starting value stands.
bool CBackBoardSimulator::temperatureFpga2Rk(uint16_t raw, float& out)
{
    if (raw == kSensorAbsent) {
        spdlog::warn("one temperature sensor is not exist");
        return false;
    }
    // The high byte holds signed whole degrees, the low byte adds sixteenths: 0x1908 gives 25.5
    // and 0xF604 gives -9.75.
    out = static_cast<float>(raw & 0xFF) * 0.0625F + static_cast<float>(static_cast<int8_t>(raw >> 8));
    return true;
}

// Sets the chamber fans by the warmest of three readings, two from chip 1's payload and one from
// chip 0's. An absent environment sensor is only logged and counts as 0 degrees.
void CBackBoardSimulator::autoSetFanSpeed()
{
    float e1 = 0.0F;
    float e2 = 0.0F;
    const auto u16At = [this](std::size_t at) { return static_cast<uint16_t>(m_chip1[at] | (m_chip1[at + 1] << 8)); };
    if (!temperatureFpga2Rk(u16At(kEnvironment1), e1)) {
        spdlog::warn("temperatureEnv1 transfer failed!!!");
    }
    if (!temperatureFpga2Rk(u16At(kEnvironment2), e2)) {
        spdlog::warn("temperatureEnv2 transfer failed!!!");
    }
    // Sensor chip 4 reports signed whole degrees. With 25.5, an absent sensor and 48, the fans are
    // set for 48.
    const float t = std::max(std::max(e1, e2), static_cast<float>(static_cast<int16_t>(chip0U16(kSensorChip4))));
    bool changed = false;
    {
        std::lock_guard lock(m_fanMutex);
        for (const EFanType type : {kSwitchBoardFans, kFrontChamberFans}) {
            for (Fan* fan : m_fanMap[type]) {
                // The call stands left of the ||, so each fan is adjusted even after an earlier
                // one has changed.
                changed = fan->AutoSetFanCtrlSpeed(t) || changed;
            }
        }
    }
    if (changed) {
        // Called after the lock is released, because buildExtFanCtrlFrame() takes it.
        SetFanCtrl2FpgaData();
    }
}

// Builds the control frame for the chamber fans in the order of kLocate. A fan missing from the
// map is left out and later ones move up. The lock is held to the end, as the entries point at the
// fans themselves.
std::vector<uint8_t> CBackBoardSimulator::buildExtFanCtrlFrame()
{
    std::lock_guard lock(m_fanMutex);
    std::vector<const Fan*> entries;
    for (std::size_t locate = 0; locate < kLocate.size(); ++locate) {
        const auto [type, index] = kLocate[locate];
        const auto group = m_fanMap.find(type);
        if (group == m_fanMap.end()) {
            continue;
        }
        const auto fan = std::find_if(group->second.begin(), group->second.end(),
                                      [index = index](const Fan* f) { return f->GetFanIdx() == index; });
        if (fan == group->second.end()) {
            continue;
        }
        // What each fan is told, for a look at the fan control: nothing failed.
        spdlog::info("locateIdx {} : runMode {}, speedLevel {}", locate, (*fan)->GetFanFpgaMode(),
                     (*fan)->GetFanFpgaSpeedLevel());
        entries.push_back(*fan);
    }
    const std::size_t n = entries.size();
    // Twenty bytes of head, four per fan, the rest zero and two for the checksum: six fans make 66
    // bytes. The length given to the header is the frame size less 16, here 50.
    std::vector<uint8_t> frame(42 + 4 * n, 0);
    CFanRecords::putHeader(frame, GetSlotToFPGA(), Board_Back, 0, static_cast<uint16_t>(4 * n + 26));
    frame[16] = CFanRecords::kCommandFan;
    frame[18] = 1;
    frame[19] = static_cast<uint8_t>(n);
    for (std::size_t k = 0; k < n; ++k) {
        // Each fan takes four bytes from offset 20 on: mode, speed level and two that stay zero.
        frame[20 + 4 * k] = entries[k]->GetFanFpgaMode();
        frame[21 + 4 * k] = entries[k]->GetFanFpgaSpeedLevel();
    }
    // The board checks the byte sum of everything before it.
    uint32_t sum = 0;
    for (std::size_t i = 0; i < 40 + 4 * n; ++i) {
        sum += frame[i];
    }
    // The low byte of the sum goes first. The sum has to be taken last, once all other bytes are
    // in place.
    frame[40 + 4 * n] = static_cast<uint8_t>(sum & 0xFF);
    frame[41 + 4 * n] = static_cast<uint8_t>((sum >> 8) & 0xFF);
    return frame;
}

bool CBackBoardSimulator::SetFanCtrl2FpgaData()
{
    CArmToFpgaFrame::SendBP_EXTFanCtrlInfo(buildExtFanCtrlFrame());
    return true;
}

// --- fans driven by the back board ---

bool CBackBoardSimulator::updataFanInfo(const F2A::tagSBoardInfo& record)
{
    const std::vector<CFanRecords::SRecord> records = CFanRecords::read(record);
    const uint16_t slot = GetSlot();
    // The expected number of fans passed on with the record: 12 in slot 241, 0 in any other slot.
    const uint8_t factory = slot == kBackBoardSlot ? kFactoryFanCountSlot241 : 0;
    bool changed = false;
    {
        // The upload thread answers from these records: one record's fans go in together.
        std::lock_guard lock(m_fanMutex);
        m_fanCount = static_cast<uint8_t>(records.size());
        // A record without a setting mode leaves the last known one. This comes before the fans
        // are updated because keyed() uses the mode.
        if (const auto bit = CFanRecords::settingModeOf(records)) {
            m_settingMode = *bit;
        }
        changed = CFanRecords::apply(
            CFanRecords::keyed(records, m_settingMode), m_fanCount, factory, slot, CFanRecords::EBoardKind::BackBoard,
            [this](uint8_t i) -> CBoardFanBase* { return GetFanByFansInterface(kBackBoardFans, i); });
    }
    if (changed) {
        pushFanAnswer();
    }
    const auto now = m_clock();
    // There is no timer: the speed control runs when a fan record arrives and more than the period
    // has passed since the last run.
    if (now - m_lastAutoFanRun > kAutoFanPeriod) {
        m_lastAutoFanRun = now;
        AutoSetFanCtrlSpeed();
    }
    return true;
}

// Takes the warmest card of the device, not just this board's own chips. Without a device of its
// own the board asks the global instance.
float CBackBoardSimulator::GetMaxTempOfBoard()
{
    return CFanRecords::maxCardTemperature(m_device != nullptr ? m_device : CDeviceSimulator::getInstance())
        .temperature;
}

// Adjusts the connected back-board fans to the temperature, which is fetched before the lock is
// taken. A control frame goes out only when at least one fan's speed changed.
void CBackBoardSimulator::AutoSetFanCtrlSpeed()
{
    const float t = GetMaxTempOfBoard();
    bool changed = false;
    {
        std::lock_guard lock(m_fanMutex);
        for (Fan* fan : connectedBackBoardFans()) {
            changed = fan->UpdateSpeedByTemperature(t) || changed;
        }
    }
    // Pushed even if no speed changed, so that the hosts learn of a mode the temperature has
    // forced.
    if (CFpgaFanSimulator::getFanWorkModelChangeReason() == FanWorkModelChange_Temperature) {
        spdlog::error(
            "Device temperature exceeding threshold, set fan work mode to auto mode.Device chip temperature:{}", t);
        pushFanAnswer();
    }
    if (changed) {
        CArmToFpgaFrame::SendFanCtrlInfo(static_cast<tagESubBoardSlot>(GetSlotToFPGA()));
    }
}

// Sets the mode of one fan or, with kAllFans, of the whole group. A single fan that is missing or
// refuses ends the call with false and no frame. For the group, one refusal makes the result
// false, but the other fans are still set and the frame can still go out.
bool CBackBoardSimulator::SetFanWorkMode(uint8_t fanIndex, EFanClientWorkMode mode)
{
    bool result = true;
    {
        std::lock_guard lock(m_fanMutex);
        if (fanIndex == CFpgaFanSimulator::kAllFans) {
            spdlog::info("back set all fan work mode {}, board fanCnt={}", mode, m_fanCount);
            for (Fan* fan : m_fanMap[kBackBoardFans]) {
                // The call comes before &&, so a refusal does not keep the following fans from
                // being set.
                result = fan->SetFanWorkMode(mode) && result;
            }
        } else {
            Fan* fan = GetFanByFansInterface(kBackBoardFans, fanIndex);
            if (fan == nullptr || !fan->SetFanWorkMode(mode)) {
                return false;
            }
        }
    }
    // Mode 0 sends no frame from here. The lock is already released, as GetFanCtrl2FpgaData()
    // takes it itself.
    if (mode != 0) {
        CArmToFpgaFrame::SendFanCtrlInfo(static_cast<tagESubBoardSlot>(GetSlotToFPGA()));
    }
    return result;
}

uint8_t CBackBoardSimulator::GetSettingMode() const
{
    std::lock_guard lock(m_fanMutex);
    return m_settingMode;
}

void CBackBoardSimulator::sendFanCtrlInfo2Fpga()
{
    CArmToFpgaFrame::SendFanCtrlInfo(static_cast<tagESubBoardSlot>(GetSlotToFPGA()));
}

void CBackBoardSimulator::sendFanHeartBeat()
{
    CArmToFpgaFrame::SendFanHeartBeatInfo(static_cast<tagESubBoardSlot>(GetSlotToFPGA()));
}

// Lists the fans with index 0 to count - 1 in index order, whatever their order in the group, and
// skips missing indexes. The caller must hold m_fanMutex while it uses the pointers, which still
// belong to the map.
std::vector<const CBoardFanBase*> CBackBoardSimulator::backBoardGroup(uint8_t count)
{
    std::vector<const CBoardFanBase*> fans;
    const std::vector<Fan*>& group = m_fanMap[kBackBoardFans];
    for (unsigned i = 0; i < count; ++i) {
        const auto fan = std::find_if(group.begin(), group.end(), [i](const Fan* f) { return f->GetFanIdx() == i; });
        if (fan != group.end()) {
            fans.push_back(*fan);
        }
    }
    return fans;
}

// Covers the whole group rather than the reported fan count, so fans that are not connected are
// handed to the frame builder too.
std::vector<uint8_t> CBackBoardSimulator::GetFanCtrl2FpgaData()
{
    std::lock_guard lock(m_fanMutex);
    const auto n = static_cast<uint8_t>(m_fanMap[kBackBoardFans].size());
    return CFanRecords::controlFrame(GetSlotToFPGA(), Board_Back, kFanChip, m_settingMode, backBoardGroup(n));
}

std::vector<uint8_t> CBackBoardSimulator::GetFanHeartBeatData()
{
    return CFanRecords::heartBeatFrame(GetSlotToFPGA(), Board_Back, kFanChip);
}

// A fan must both lie below the last reported count and be marked connected: with a count of 8,
// fans 8 to 11 are left out whatever their mark says. The caller must hold m_fanMutex.
std::vector<CBackBoardSimulator::Fan*> CBackBoardSimulator::connectedBackBoardFans()
{
    std::vector<Fan*> fans;
    for (Fan* fan : m_fanMap[kBackBoardFans]) {
        if (fan->GetFanIdx() < m_fanCount && fan->IsFanConnected() == FanConnected_Yes) {
            fans.push_back(fan);
        }
    }
    return fans;
}

// Returns copies, so the caller can use them without the lock while new records change the
// originals. On Larkin the list holds the connected fans under their own index.
std::vector<CBackBoardSimulator::Fan> CBackBoardSimulator::GetFansInfo()
{
    const std::map<uint8_t, FanFactorySetting> settings = getFansFactorySettings();
    std::lock_guard lock(m_fanMutex);
    std::vector<Fan> copies;
    if (isLarkin()) {
        for (const CBoardFanBase* fan : backBoardGroup(m_fanCount)) {
            if (fan->IsFanConnected() == FanConnected_Yes) {
                copies.push_back(*static_cast<const Fan*>(fan));
                copies.back().setFanListId(fan->GetFanIdx());
            }
        }
        return copies;
    }
    // The settings are a sorted map, so the fans come out as 0, 1, 2, and that key becomes the
    // list id. A fan not found in its group leaves a gap.
    for (const auto& [locate, setting] : settings) {
        const auto group = m_fanMap.find(setting.first);
        if (group == m_fanMap.end()) {
            continue;
        }
        for (const Fan* fan : group->second) {
            if (fan->GetFanIdx() == setting.second) {
                copies.push_back(*fan);
                copies.back().setFanListId(locate);
                break;
            }
        }
    }
    return copies;
}

bool CBackBoardSimulator::paramToJson(nlohmann::json& json)
{
    std::lock_guard lock(m_fanMutex);
    const std::vector<Fan*>& group = m_fanMap[kBackBoardFans];
    CFanRecords::toJson(json, GetSlot(), GetBoardType(), m_fanCount,
                        std::vector<const CBoardFanBase*>(group.begin(), group.end()));
    return true;
}

bool CBackBoardSimulator::loadParamFromJson(const nlohmann::json& json)
{
    CFanRecords::SJsonLoad load;
    load.slot = GetSlot();
    load.type = GetBoardType();
    load.kind = CFanRecords::EBoardKind::BackBoard;
    // The two callbacks do not lock: they change the fan count and look into the fan map under the
    // lock taken below, before fromJson() gets them.
    load.setFanCount = [this](uint8_t count) { m_fanCount = count; };
    load.fanAt = [this](uint8_t i) -> CBoardFanBase* { return GetFanByFansInterface(kBackBoardFans, i); };
    std::lock_guard lock(m_fanMutex);
    return CFanRecords::fromJson(json, load);
}

// --- serdes parameters ---

bool CBackBoardSimulator::readSerdesParamsFormFlash()
{
    // Asks for 2560 bytes in pieces of at most 1024: offsets 0, 1024 and 2048 with lengths 1024,
    // 1024 and 512. Only the requests are sent here; the method does not wait for the data or
    // return it.
    constexpr uint32_t kTotal = 2560;
    constexpr uint32_t kChunk = 1024;
    constexpr int32_t kIntervalMs = 3;
    uint32_t offset = 0;
    uint32_t remaining = kTotal;
    while (remaining > 0) {
        const uint32_t length = std::min(kChunk, remaining);
        SOpFlashKey key;
        key.operation = 6;
        key.paramType = 2;
        key.value1 = offset;
        key.value2 = 0;
        key.value3 = length;
        key.data.assign(8, 0);
        key.interval = CframeIntervalMs(kIntervalMs);
        CArmToFpgaFrame::OpFlashAllSpeed(Board_Back, Board_Back, key);
        spdlog::info("CBackBoardSimulator::readSerdesParamsFormFlash{}", remaining);
        // Waits 9 ms after each request, three times the frame interval, so the calling thread is
        // held for at least 27 ms in all.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * kIntervalMs));
        offset += length;
        remaining -= length;
    }
    return true;
}

// Returns true only when the parameters differ from the stored ones, so a repeated block can be
// told from a new one.
bool CBackBoardSimulator::setSerdesParams(const std::vector<uint8_t>& params)
{
    std::lock_guard lock(m_recordMutex);
    if (params == m_serdesParams) {
        return false;
    }
    m_serdesParams = params;
    return true;
}

std::vector<uint8_t> CBackBoardSimulator::getSerdesParams() const
{
    // The copy for the caller is made while the lock is held, so it cannot mix old and new
    // parameters.
    std::lock_guard lock(m_recordMutex);
    return m_serdesParams;
}
