/*
 * Keeps the ports, link state and exchange channels of a four-port HDMI card whose two FPGAs
 * report separately. Each record describes just the two ports of the chip that sent it, so
 * updateVideoInfo files them under that chip's index, and a full picture needs a record from both.
 * updateAllPortIdx maps the board numbering to exchange channels, which are not consecutive. A
 * firmware block matched for the card is shared between the FPGAs.
 */
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1p3x8_4_IN.h"

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/input/CInputPortRecord.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"

#include <spdlog/spdlog.h>

#include <array>

namespace {
constexpr ESubBoardID kBoardType = static_cast<ESubBoardID>(0x38);
constexpr uint32_t kMaxPorts = 4;
// Each FPGA carries half of the ports, whatever its record says.
constexpr uint8_t kPortsPerChip = kMaxPorts / 2;
constexpr EVideoPortType kPortType = 17;
constexpr std::size_t kMinDataLength = 538;
// Indexed by board port: port 1 goes to channel 1, but port 2 goes to channel 4 and port 3 to
// channel 5.
constexpr std::array<int8_t, kMaxPorts> kExchangeByBoardIdx = {0, 1, 4, 5};
constexpr const char* kSourceName = "CInputBoardSimulatorHDMI1p3x8_4_IN.cpp";

// The factory logs the registration.
const CSubBoardFactory::Register<CInputBoardSimulatorHDMI1p3x8_4_IN> s_registration{kBoardType, BoardSet_Input};
}  // namespace

CInputBoardSimulatorHDMI1p3x8_4_IN::CInputBoardSimulatorHDMI1p3x8_4_IN(uint16_t slot, ESubBoardID boardType,
                                                                       EBoardSET boardSet, uint8_t valid,
                                                                       CDeviceSimulator* device)
    : CInputBoardSimulator(slot, boardType, boardSet, valid, device)
{
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(2), BoardChipType_ARM}});
    m_portCount = kMaxPorts;
}

bool CInputBoardSimulatorHDMI1p3x8_4_IN::isNetportLinked()
{
    const bool linked = isLinkUp(SAllChipIdx(0)) && isLinkUp(SAllChipIdx(1));
    logNetportLinkInfo(linked);
    return linked;
}

uint8_t CInputBoardSimulatorHDMI1p3x8_4_IN::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    return checkLinkOfChips(record, {0, 1});
}

std::set<ESubBoardChangeFlag> CInputBoardSimulatorHDMI1p3x8_4_IN::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags;
    const uint8_t chipIdx = record.chipIdx();
    // Records from chip 2, the ARM, end here with no change, as do those of another board type.
    if (record.boardType() != m_boardType || chipIdx > 1) {
        return flags;
    }
    if (dataTooShort(record, kMinDataLength, kSourceName, __LINE__)) {
        return flags;
    }
    const SAllChipIdx chip(chipIdx);
    setLinkByte(chip, record.u8(F2A::tagSBoardInfo::kCommonLength + 12));
    for (uint8_t i = 0; i < kPortsPerChip; ++i) {
        const CInputPortRecord portRecord(record, i);
        CInputPortRecord::SDecode how;
        how.speedLevel =
            TransFpgaPortSpeedToSoftwareNeed(record.boardType(), portRecord.signalType(), portRecord.speedBit());
        how.formatBit5 = true;
        how.audio = true;
        how.roundSampleRate = false;
        how.repeatValueC = true;
        // The port is keyed by chip and by its position on that chip. Position 0 of chip 1 is thus
        // a different port from position 0 of chip 0; using i alone would make the second FPGA
        // overwrite the ports of the first.
        auto* port = getPortSimulator<CInputPortSimulator*>(chip, SFpgaChipPort(i));
        if (port == nullptr) {
            port = CreateInputPortSimulator(kPortType, chip, SFpgaChipPort(i));
            spdlog::info("CInputBoardSimulatorHDMI1p3x8_4_IN CreateInputPortSimulator(EVideoPortType::E_HDMIx4In)");
        }
        const std::set<ESubBoardChangeFlag> changed = portRecord.applyTo(*port, how);
        flags.insert(changed.begin(), changed.end());
    }
    return flags;
}

bool CInputBoardSimulatorHDMI1p3x8_4_IN::updateAllPortIdx()
{
    const bool changed = CInputBoardSimulator::updateAllPortIdx();
    for (CInputPortSimulator* port : getPortSimulators<CInputPortSimulator*>()) {
        const uint8_t idx = port->GetPortIdxToBoard();
        // The test keeps the table lookup in range: a port whose board index is 4 or more is left
        // with the exchange index it had.
        if (idx < kMaxPorts) {
            port->setExchangeIdx(kExchangeByBoardIdx[idx]);
        }
    }
    return changed;
}

EUnpackStatus CInputBoardSimulatorHDMI1p3x8_4_IN::matchFirmwarePack(tagSFirmwarePack* pack)
{
    spdlog::info("tarvik CSubBoardSimulator::isValidFirmwarePack boardType {}", static_cast<int>(m_boardType));
    const EUnpackStatus status = CInputBoardSimulator::matchFirmwarePack(pack);
    // Comes after the base match because it shares a matched block between the chips. It runs
    // whatever the status, and the status returned is the match's own.
    firmwarePackReuse({SAllChipIdx(0), SAllChipIdx(1)});
    return status;
}

std::map<uint8_t, uint8_t> CInputBoardSimulatorHDMI1p3x8_4_IN::chipPortsWhenComplete() const
{
    return {{0, kPortsPerChip}, {1, kPortsPerChip}};
}
