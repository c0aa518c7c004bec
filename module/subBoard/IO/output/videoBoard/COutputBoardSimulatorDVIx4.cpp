/*
 * Models an output card with up to four video ports, two FPGA chips and an ARM chip, and registers
 * it with the board factory. Records arrive one chip at a time through updateVideoInfo(): both
 * FPGA records supply the link bytes that isNetportLinked() later combines, and the record of chip
 * 1 also creates and updates the ports. A refused payload leaves the stored state as it was.
 */
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorDVIx4.h"

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"
#include "module/subBoard/audio/CAudioSource.h"

#include <spdlog/spdlog.h>

namespace {
constexpr ESubBoardID kDVIx4 = static_cast<ESubBoardID>(0xA0);
constexpr uint32_t kMaxPorts = 4;
constexpr std::size_t kChip0Bound = 227;
constexpr std::size_t kChip1Bound = 288;
constexpr std::size_t kChip2Bound = 306;
constexpr std::size_t kEntries = 27;
// Four entries from 27 on end at 27 + 4 * 64 = 283, exactly where the lock counters start, one
// byte per port.
constexpr std::size_t kEntrySize = 64;
constexpr std::size_t kLockCounters = 283;
constexpr std::size_t kAudioLevel = 62;
constexpr const char* kSourceName = "COutputBoardSimulatorDVIx4.cpp";

const CSubBoardFactory::Register<COutputBoardSimulatorDVIx4> s_register{kDVIx4, BoardSet_Output};
}  // namespace

COutputBoardSimulatorDVIx4::COutputBoardSimulatorDVIx4(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet,
                                                       uint8_t valid, CDeviceSimulator* device)
    : CVideoOutputBoardSimulator(slot, boardType, boardSet, valid, device)
{
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(2), BoardChipType_ARM}});
    setCtrlVideoInterfacArmChip(SAllChipIdx(2));
    m_portCount = kMaxPorts;
    initLinkStates({0, 1});
}

bool COutputBoardSimulatorDVIx4::isNetportLinked()
{
    // Chip 0 needs both low bits and chip 1 its lowest: 0x03 with 0x01 is linked, 0x02 with 0x01
    // is not. Higher bits are ignored.
    const bool linked = (linkByte(SAllChipIdx(0)) & 0x03) == 0x03 && (linkByte(SAllChipIdx(1)) & 0x01) != 0;
    logNetportLinkInfo(linked);
    return linked;
}

uint8_t COutputBoardSimulatorDVIx4::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    return checkLinkOfChips(record, {0, 1}, m_boardType);
}

std::set<ESubBoardChangeFlag> COutputBoardSimulatorDVIx4::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> changes;
    if (record.boardType() != m_boardType) {
        return changes;
    }
    constexpr std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    switch (record.chipIdx()) {
        case 0:
            if (!payloadRefused(record, kChip0Bound, kSourceName, __LINE__)) {
                setLinkByte(SAllChipIdx(0), record.u8(data + 12));
            }
            return changes;
        case 1: break;
        // The ARM chip's payload is checked but nothing is taken from it.
        case 2: payloadRefused(record, kChip2Bound, kSourceName, __LINE__); return changes;
        default: return changes;
    }
    if (payloadRefused(record, kChip1Bound, kSourceName, __LINE__)) {
        return changes;
    }
    const SAllChipIdx chip(1);
    setLinkByte(chip, record.u8(data + 12));
    uint32_t count = record.u8(data);
    // A larger count would read the lock counters as a fifth entry and run past the ports the card
    // has.
    if (count > kMaxPorts) {
        spdlog::warn("COutputBoardSimulatorDVIx4 portCnt{} > this->m_maxPortCnt ", count);
        count = kMaxPorts;
    }
    for (uint8_t p = 0; p < count; ++p) {
        // Port 2, for example, has its entry at 27 + 128 = 155 within the payload.
        const std::size_t entry = data + kEntries + kEntrySize * p;
        const uint8_t chipPort = record.u8(entry + 1);
        // The lookup tries the entry's place as chip port first and the chip port named in the
        // entry second.
        CVideoOutputPortSimulator* port = videoPortAt(chip, SFpgaChipPort(p));
        if (port == nullptr) {
            // A port made from an entry that names another chip port is found by that one next time,
            // so a record repeated never adds a port again.
            port = videoPortAt(chip, SFpgaChipPort(chipPort));
        }
        if (port == nullptr) {
            spdlog::info("tarvik COutputBoardSimulatorDVIx4::updateVideoInfo i{}", p);
            port = createVideoOutputPortSimulator(record.u8(entry), chip, SFpgaChipPort(chipPort));
            // The card never renumbers its ports: each keeps the place of its entry.
            port->setPortIdxToBoard(p);
        }
        port->setDispLockCnt(record.u8(data + kLockCounters + p));
        // Only bit 0 of the byte is passed on as the signal; the changes of all ports gather in
        // one set for the caller.
        writeVideoSignal(*port, record.u8(entry + 2) & 0x01, changes);
        if (CAudioSource* audio = port->getAudioSource()) {
            audio->setAudioMaxSignalInfo(record.u8(entry + kAudioLevel));
        }
    }
    return changes;
}
