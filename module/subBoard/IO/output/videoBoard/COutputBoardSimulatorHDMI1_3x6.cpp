/*
 * Maintains link state, ports and signal state of a six-output HDMI card from the records its
 * chips send. updateVideoInfo takes one record at a time: chips 0 to 2 leave a link byte, chips 1
 * and 2 also lock counters, and chip 3 the signal bits of the six outputs. Ports are created by
 * whichever of chips 1 to 3 reports first, so these records need no fixed order. isNetportLinked
 * combines the stored link bytes into one answer.
 */
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDMI1_3x6.h"

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"

#include <spdlog/spdlog.h>

namespace {
constexpr ESubBoardID kHDMI1_3x6 = static_cast<ESubBoardID>(0xA5);
constexpr uint32_t kMaxPorts = 6;
constexpr uint8_t kPortsPerChip = 3;
constexpr EVideoPortType kPortType = 0xA2;
constexpr std::size_t kChip0Bound = 227;
constexpr std::size_t kOutputChipBound = 65;
// Exclusive, like the other bounds: from 435 bytes on, the six entries, which end at 27 + 6 * 64 =
// 411, lie inside the payload.
constexpr std::size_t kArmBound = 434;
constexpr std::size_t kEntries = 27;
constexpr std::size_t kEntrySize = 64;
constexpr std::size_t kLockCounters = 27;
constexpr const char* kSourceName = "COutputBoardSimulatorHDMI1_3x6.cpp";

const CSubBoardFactory::Register<COutputBoardSimulatorHDMI1_3x6> s_register{kHDMI1_3x6, BoardSet_Output};
}  // namespace

COutputBoardSimulatorHDMI1_3x6::COutputBoardSimulatorHDMI1_3x6(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet,
                                                               uint8_t valid, CDeviceSimulator* device)
    : CVideoOutputBoardSimulator(slot, boardType, boardSet, valid, device)
{
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(2), BoardChipType_FPGA},
                        {SAllChipIdx(3), BoardChipType_ARM}});
    setCtrlVideoInterfacArmChip(SAllChipIdx(3));
    m_portCount = kMaxPorts;
    initLinkStates({0, 1, 2});
}

bool COutputBoardSimulatorHDMI1_3x6::paramToJson(nlohmann::json& json)
{
    spdlog::info("tarvik COutputBoardSimulatorHDMI1_3x6 slot{} board{} toJson", m_slot, static_cast<int>(m_boardType));
    return CVideoOutputBoardSimulator::paramToJson(json);
}

bool COutputBoardSimulatorHDMI1_3x6::loadParamFromJson(const nlohmann::json& json)
{
    spdlog::info("tarvik COutputBoardSimulatorHDMI1_3x6 slot{} board{} loadDataFromJson", m_slot,
                 static_cast<int>(m_boardType));
    return CVideoOutputBoardSimulator::loadParamFromJson(json);
}

bool COutputBoardSimulatorHDMI1_3x6::isNetportLinked()
{
    // All three chips have to agree: 0x07, 0x01 and 0x01 count as linked, while 0x03 on chip 0
    // fails whatever the other two hold.
    const bool linked = (linkByte(SAllChipIdx(0)) & 0x07) == 0x07 && (linkByte(SAllChipIdx(1)) & 0x01) != 0 &&
                        (linkByte(SAllChipIdx(2)) & 0x01) != 0;
    logNetportLinkInfo(linked);
    return linked;
}

uint8_t COutputBoardSimulatorHDMI1_3x6::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    return checkLinkOfChips(record, {0, 1, 2}, m_boardType);
}

EUnpackStatus COutputBoardSimulatorHDMI1_3x6::matchFirmwarePack(tagSFirmwarePack* pack)
{
    spdlog::info("tarvik CSubBoardSimulator::isValidFirmwarePack boardType {}", static_cast<int>(m_boardType));
    // The result is kept aside because the sharing between chips 1 and 2 runs after the matching,
    // whatever it gave.
    const EUnpackStatus result = CSubBoardSimulator::matchFirmwarePack(pack);
    firmwarePackReuse({SAllChipIdx(1), SAllChipIdx(2)});
    return result;
}

std::set<ESubBoardChangeFlag> COutputBoardSimulatorHDMI1_3x6::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> changes;
    isAudioOut = false;
    if (record.boardType() != m_boardType) {
        return changes;
    }
    constexpr std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    const SAllChipIdx chip(record.chipIdx());
    // Finds a port by chip and by its number on that chip, and creates it when missing, so a
    // repeated record adds no second port. The third argument goes to the log alone.
    const auto portAt = [&](SAllChipIdx on, uint8_t n, uint8_t logged) {
        CVideoOutputPortSimulator* port = videoPortAt(on, SFpgaChipPort(n));
        if (port == nullptr) {
            port = createVideoOutputPortSimulator(kPortType, on, SFpgaChipPort(n));
            spdlog::info("tarvik COutputBoardSimulatorHDMI1_3x6::updateVideoInfo 222 i{}  ", logged);
        }
        return port;
    };
    if (chip.value == 0) {
        if (payloadRefused(record, kChip0Bound, kSourceName, __LINE__)) {
            return changes;
        }
        setLinkByte(chip, record.u8(data + 12));
    } else if (chip.value == 1 || chip.value == 2) {
        if (payloadRefused(record, kOutputChipBound, kSourceName, __LINE__)) {
            return changes;
        }
        setLinkByte(chip, record.u8(data + 12));
        for (uint8_t n = 0; n < kPortsPerChip; ++n) {
            // Creates the ports before the counters are read, so they exist even if no ARM record
            // has come yet.
            portAt(chip, n, n);
        }
        readLockCounters(record, &chip, kLockCounters);
    } else if (chip.value == 3) {
        if (payloadRefused(record, kArmBound, kSourceName, __LINE__)) {
            return changes;
        }
        // The card always reports all six entries, whatever its count byte says.
        for (uint8_t p = 0; p < kMaxPorts; ++p) {
            // Entries 0 to 2 belong to chip 1, 3 to 5 to chip 2: entry 4 starts at 27 + 4 * 64 =
            // 283 and describes port 1 of chip 2.
            const SAllChipIdx on(p < kPortsPerChip ? 1 : 2);
            CVideoOutputPortSimulator* port = portAt(on, p % kPortsPerChip, p);
            const std::size_t entry = data + kEntries + kEntrySize * p;
            writeVideoSignal(*port, record.u8(entry + 2) & 0x01, changes);
        }
    }
    // Numbers the ports after any were created above; refused records have returned before this
    // point.
    updateAllPortIdx();
    return changes;
}

std::map<uint8_t, uint8_t> COutputBoardSimulatorHDMI1_3x6::chipPortsWhenComplete() const
{
    // Chip index to number of ports. The sum of 6 has to agree with kMaxPorts and with the split
    // of entries in updateVideoInfo.
    return {{1, kPortsPerChip}, {2, kPortsPerChip}};
}
