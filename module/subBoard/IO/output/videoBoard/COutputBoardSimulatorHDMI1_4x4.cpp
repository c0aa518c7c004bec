/*
 * Keeps a four-output HDMI card in step with its records: link bytes from chips 0 to 2, lock
 * counters from chips 1 and 2, signal bits from the ARM on chip 3. Within updateVideoInfo, ports
 * are created in the ARM's branch alone, as entries for them arrive; the branch for the output
 * FPGAs creates none. isNetportLinked answers from the link bytes stored so far.
 */
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDMI1_4x4.h"

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"

#include <spdlog/spdlog.h>

namespace {
constexpr ESubBoardID kHDMI1_4x4 = static_cast<ESubBoardID>(0xA4);
constexpr uint32_t kMaxPorts = 4;
constexpr uint8_t kPortsPerChip = 2;
constexpr EVideoPortType kPortType = 0xA1;
constexpr std::size_t kChip0Bound = 227;
// The output FPGAs' records are taken whenever they hold the link byte; their counters are read
// only as far as the record goes.
constexpr std::size_t kOutputChipBound = 12;
// Applies whatever the count byte says: an ARM record needs 307 bytes even if it reports one
// output. The four entries end at 27 + 4 * 64 = 283.
constexpr std::size_t kArmBound = 306;
constexpr std::size_t kEntries = 27;
constexpr std::size_t kEntrySize = 64;
constexpr std::size_t kLockCounters = 27;
constexpr const char* kSourceName = "COutputBoardSimulatorHDMI1_4x4.cpp";

const CSubBoardFactory::Register<COutputBoardSimulatorHDMI1_4x4> s_register{kHDMI1_4x4, BoardSet_Output};
}  // namespace

COutputBoardSimulatorHDMI1_4x4::COutputBoardSimulatorHDMI1_4x4(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet,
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

bool COutputBoardSimulatorHDMI1_4x4::paramToJson(nlohmann::json& json)
{
    spdlog::info("tarvik COutputBoardSimulatorHDMI1_4x4 slot{} board{} toJson", m_slot, static_cast<int>(m_boardType));
    return CVideoOutputBoardSimulator::paramToJson(json);
}

bool COutputBoardSimulatorHDMI1_4x4::loadParamFromJson(const nlohmann::json& json)
{
    spdlog::info("tarvik COutputBoardSimulatorHDMI1_4x4 slot{} board{} loadDataFromJson", m_slot,
                 static_cast<int>(m_boardType));
    return CVideoOutputBoardSimulator::loadParamFromJson(json);
}

bool COutputBoardSimulatorHDMI1_4x4::isNetportLinked()
{
    // Chip 0 needs its three low bits set, chips 1 and 2 just bit 0: 0x0F, 0x01 and 0x03 count as
    // linked, 0x05, 0x01 and 0x01 do not.
    const bool linked = (linkByte(SAllChipIdx(0)) & 0x07) == 0x07 && (linkByte(SAllChipIdx(1)) & 0x01) != 0 &&
                        (linkByte(SAllChipIdx(2)) & 0x01) != 0;
    logNetportLinkInfo(linked);
    return linked;
}

uint8_t COutputBoardSimulatorHDMI1_4x4::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    // Covers the same three chips whose link states the constructor set up.
    return checkLinkOfChips(record, {0, 1, 2}, kHDMI1_4x4);
}

EUnpackStatus COutputBoardSimulatorHDMI1_4x4::matchFirmwarePack(tagSFirmwarePack* pack)
{
    spdlog::info("tarvik CSubBoardSimulator::isValidFirmwarePack boardType {}", static_cast<int>(m_boardType));
    const EUnpackStatus result = CSubBoardSimulator::matchFirmwarePack(pack);
    // Runs whether or not the pack matched, and has no effect on the value returned.
    firmwarePackReuse({SAllChipIdx(1), SAllChipIdx(2)});
    return result;
}

std::set<ESubBoardChangeFlag> COutputBoardSimulatorHDMI1_4x4::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> changes;
    // Cleared before the type is checked, so a record of another board type resets it too.
    isAudioOut = false;
    if (record.boardType() != kHDMI1_4x4) {
        return changes;
    }
    constexpr std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    const SAllChipIdx chip(record.chipIdx());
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
        readLockCounters(record, &chip, kLockCounters);
    } else if (chip.value == 3) {
        if (payloadRefused(record, kArmBound, kSourceName, __LINE__)) {
            return changes;
        }
        // A count of 0 leaves the ports as they are, and 3 uses entries 0 to 2. A count of 7 is
        // cut to 4; uncut, it would lead to entry 6 at 27 + 6 * 64 = 411, past the 307 bytes the
        // check vouches for.
        uint32_t count = record.u8(data);
        if (count > kMaxPorts) {
            spdlog::warn("COutputBoardSimulatorHDMI1_4x4 portCnt{} >  this->m_maxPortCnt{} ", count, kMaxPorts);
            count = kMaxPorts;
        }
        for (uint8_t p = 0; p < count; ++p) {
            // Two entries per chip, in order: entry 3 starts at 27 + 3 * 64 = 219 and describes
            // port 1 of chip 2.
            const SAllChipIdx on(p < kPortsPerChip ? 1 : 2);
            const auto n = static_cast<uint8_t>(p % kPortsPerChip);
            CVideoOutputPortSimulator* port = videoPortAt(on, SFpgaChipPort(n));
            if (port == nullptr) {
                port = createVideoOutputPortSimulator(kPortType, on, SFpgaChipPort(n));
                spdlog::info("tarvik COutputBoardSimulatorHDMI1_4x4::updateVideoInfo 222 i{}  ", n);
            }
            const std::size_t entry = data + kEntries + kEntrySize * p;
            // Passes on bit 0 of the entry's third byte and masks out the rest; the changes set
            // gathers the results over all entries.
            writeVideoSignal(*port, record.u8(entry + 2) & 0x01, changes);
        }
    }
    // Comes after the creation of ports, so new ones are numbered within the same record.
    updateAllPortIdx();
    return changes;
}
