/*
 * Turns the records of a net-port card into twenty ports, ten on each of two FPGA chips.
 * updateVideoInfo hands each accepted record to three parsers in turn, and each acts only on its
 * own chip index: chip 0 brings a link byte, chips 1 and 2 a link byte and their ports, and chip 3
 * gets just a length check. The stored link bytes, which checkFpgaPhyLink refreshes too, are
 * combined by isNetportLinked. A record that brings ports ends with a renumbering of the card.
 */
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorRJ45x20.h"

#include "module/base/simulator/ChipVersionCopy.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"

#include <spdlog/spdlog.h>

namespace {
constexpr ESubBoardID kBoardType = static_cast<ESubBoardID>(0x84);
constexpr uint32_t kMaxPorts = 20;
constexpr uint8_t kChipCount = 4;
// This bound and the next must be exceeded, so 227 bytes from chip 0 are still refused, whereas
// kArmMinimum is itself long enough.
constexpr std::size_t kA10Bound = 227;
constexpr std::size_t kA7Bound = 294;
constexpr std::size_t kArmMinimum = 50;
constexpr uint8_t kMaxA7Ports = 10;
constexpr std::size_t kSecondStateMask = 254;
constexpr uint8_t kChipZeroOnlyKinds[] = {101, 102, 97};
constexpr const char* kSourceName = "COutputBoardSimulatorRJ45x20.cpp";

const CSubBoardFactory::Register<COutputBoardSimulatorRJ45x20> s_registration{kBoardType, BoardSet_Output};
}  // namespace

COutputBoardSimulatorRJ45x20::COutputBoardSimulatorRJ45x20(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet,
                                                           uint8_t valid, CDeviceSimulator* device)
    : CNetportBoardSimulator(slot, boardType, boardSet, valid, device)
{
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(2), BoardChipType_FPGA},
                        {SAllChipIdx(3), BoardChipType_ARM}});
    m_portCount = kMaxPorts;
    initLinkStates({0, 1, 2});
    spdlog::info("COutputBoardSimulatorRJ45x20::COutputBoardSimulatorRJ45x20 slot{} ", slot);
}

// All three FPGAs have to agree, and chip 0 needs its three low bits together: 0x05 there leaves
// the card unlinked.
bool COutputBoardSimulatorRJ45x20::isNetportLinked()
{
    const bool linked = (linkByte(SAllChipIdx(0)) & 0x07) == 0x07 && (linkByte(SAllChipIdx(1)) & 0x01) != 0 &&
                        (linkByte(SAllChipIdx(2)) & 0x01) != 0;
    logNetportLinkInfo(linked);
    return linked;
}

// Assigns the groups for these kinds instead of adding to them, so whatever the base class listed
// there is replaced by chip 0 alone.
CSubBoardSimulator::ChipGroups COutputBoardSimulatorRJ45x20::getChipSimulators(BetweenArmAndFpga1 selector)
{
    ChipGroups groups = COutputBoardSimulator::getChipSimulators(selector);
    for (uint8_t kind : kChipZeroOnlyKinds) {
        groups[static_cast<BetweenArmAndFpga1>(kind)] = {{m_boardType, {SAllChipIdx(0)}}};
    }
    return groups;
}

// The status returned is that of the base class match. The reuse step for chips 1 and 2 follows
// whatever that status is and does not alter it.
EUnpackStatus COutputBoardSimulatorRJ45x20::matchFirmwarePack(tagSFirmwarePack* pack)
{
    spdlog::info("tarvik CSubBoardSimulator::isValidFirmwarePack boardType {}", static_cast<int>(m_boardType));
    const EUnpackStatus status = CSubBoardSimulator::matchFirmwarePack(pack);
    firmwarePackReuse({SAllChipIdx(1), SAllChipIdx(2)});
    return status;
}

// Names CSubBoardSimulator directly, which passes over any override in the classes between.
bool COutputBoardSimulatorRJ45x20::updateTemperature(const F2A::tagSBoardInfo& record)
{
    return CSubBoardSimulator::updateTemperature(record);
}

// Logs which upgrade bits differ from the stored ones and then lets the base class take the
// record. The comparison has to come first, as it needs the status from before this record.
// Records of another type, or of a card not in place, return false.
bool COutputBoardSimulatorRJ45x20::updateBoardVersion(const F2A::tagSBoardInfo& record)
{
    if (record.boardType() != kBoardType || !record.inPlace()) {
        return false;
    }
    const SAllChipIdx chip(record.chipIdx());
    // Without a stored version for the chip there is nothing to compare, and the record goes
    // straight to the base class.
    if (const std::optional<tagSEachFpgaVersion> stored = chipVersionCopy(*this, chip, true)) {
        const uint8_t now = record.upgradeStatus();
        const uint8_t was = stored->upgradeStatus;
        const auto logChange = [&](uint8_t storedBit, uint8_t recordBit, const char* text) {
            const int value = (now >> recordBit) & 0x01;
            if (((was >> storedBit) & 0x01) != value) {
                // The format string arrives as a parameter, so it must be marked as a runtime one
                // to get past fmt's compile-time check.
                spdlog::info(fmt::runtime(text), chip.value, value);
            }
        };
        logChange(0, 0, "tarvik flashBo COutputBoardSimulatorRJ45x20 chipIdx{} bCheckSuccess {}");
        logChange(1, 1, "tarvik flashBo COutputBoardSimulatorRJ45x20 chipIdx{} bSolidDone {}");
        logChange(2, 2, "tarvik flashBo COutputBoardSimulatorRJ45x20 chipIdx{} bCheckDone {}");
        // The erase bit sits at different places, 3 in the stored status and 4 in the record. A
        // record status of 0x10 against a stored 0x00 logs eraseDone 1; against 0x08 it logs
        // nothing.
        logChange(3, 4, "tarvik flashBo COutputBoardSimulatorRJ45x20 chipIdx{} eraseDone {}");
    }
    return CSubBoardSimulator::updateBoardVersion(record);
}

// With the last argument false the board type is not compared, so the chip index alone decides
// whether the byte is stored.
uint8_t COutputBoardSimulatorRJ45x20::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    return checkLinkOfChips(record, {0, 1, 2}, false);
}

std::set<ESubBoardChangeFlag> COutputBoardSimulatorRJ45x20::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags;
    if (record.boardType() != kBoardType || record.chipIdx() >= kChipCount) {
        return flags;
    }
    parseA10ChipInfo(record);
    flags = parseA7ChipInfo(record);
    // The ARM parser returns an empty set, so the result carries what the ports of chips 1 and 2
    // raised.
    const std::set<ESubBoardChangeFlag> arm = parseARMChipInfo(record);
    flags.insert(arm.begin(), arm.end());
    return flags;
}

void COutputBoardSimulatorRJ45x20::parseA10ChipInfo(const F2A::tagSBoardInfo& record)
{
    // The chip test stands first so that records of other chips do not reach the length check and
    // log an error.
    if (record.chipIdx() != 0 || payloadRefused(record, kA10Bound, kSourceName, __LINE__)) {
        return;
    }
    setLinkByte(SAllChipIdx(0), record.u8(F2A::tagSBoardInfo::kCommonLength + 12));
}

// Reads the ports of one of the two port chips. The count in payload byte 0 sets how many are
// visited, and missing ones are created. Only chip and port number identify a port, so port 0 of
// chip 1 and port 0 of chip 2 are separate objects.
std::set<ESubBoardChangeFlag> COutputBoardSimulatorRJ45x20::parseA7ChipInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags;
    const uint8_t chipIdx = record.chipIdx();
    if ((chipIdx != 1 && chipIdx != 2) || payloadRefused(record, kA7Bound, kSourceName, __LINE__)) {
        return flags;
    }
    constexpr std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    const uint8_t count = record.u8(data);
    // More ports than an A7 drives: the record is not this card's layout, so nothing is taken.
    if (count > kMaxA7Ports) {
        return flags;
    }
    const SAllChipIdx chip(chipIdx);
    setLinkByte(chip, record.u8(data + 12));
    // Joins two 16-bit words into one mask, the word at offset 7 being the low half. With at most
    // ten ports, the highest bit used is bit 9.
    const uint32_t links = record.u16(data + 7) | (static_cast<uint32_t>(record.u16(data + 9)) << 16);
    for (uint8_t p = 0; p < count; ++p) {
        bool created = false;
        CNetportSimulator* port = netportAt(chip, p, created);
        if (created) {
            spdlog::info("tarvik COutputBoardSimulatorRJ45x20 ");
        }
        writeNetportInfo(*port, ((links >> p) & 0x01) != 0, maskBit40(record, kSecondStateMask, p), flags);
    }
    updateAllPortIdx();
    return flags;
}

// Checks the length and logs a short payload; it stores nothing and raises no flags.
std::set<ESubBoardChangeFlag> COutputBoardSimulatorRJ45x20::parseARMChipInfo(const F2A::tagSBoardInfo& record)
{
    if (record.chipIdx() == 3 && payloadLength(record) < kArmMinimum) {
        spdlog::error("ASSERT_PRINTF: {} {}:{}", "", kSourceName, __LINE__);
    }
    return {};
}

bool COutputBoardSimulatorRJ45x20::updateAllPortIdx()
{
    return CNetportBoardSimulator::updateAllPortIdx();
}

// Ten ports on each of chips 1 and 2 add up to the twenty in kMaxPorts; the three figures have to
// change together.
std::map<uint8_t, uint8_t> COutputBoardSimulatorRJ45x20::chipPortsWhenComplete() const
{
    return {{1, kMaxA7Ports}, {2, kMaxA7Ports}};
}
