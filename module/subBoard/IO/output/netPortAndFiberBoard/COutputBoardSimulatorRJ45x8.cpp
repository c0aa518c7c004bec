// The two eight-port RJ45 cards share this file: they read the same fields from different chips.
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorRJ45x8.h"

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"

namespace {
constexpr ESubBoardID kRJ45x8 = static_cast<ESubBoardID>(0x8e);
constexpr ESubBoardID kRJ45x8_5G = static_cast<ESubBoardID>(0x91);
constexpr uint32_t kMaxPorts = 8;
// These limits go to payloadRefused before a record's payload is read: the first for chip 0 and
// the second for chip 1 of the 0x8e card, the third for chip 0 of the 0x91 card.
constexpr std::size_t kA10Bound = 227;
constexpr std::size_t kC10Bound = 31;
constexpr std::size_t kC10_048Bound = 455;
constexpr std::size_t kLinkMask40 = 231;
constexpr std::size_t kPortCount = 239;
constexpr uint8_t kSpeed = 1;
constexpr const char* kSourceName = "COutputBoardSimulatorRJ45x8.cpp";

// Namespace-scope objects are constructed during static initialisation, so no code has to call
// into this file for the two classes to be registered under their board type and the output board
// set.
const CSubBoardFactory::Register<COutputBoardSimulatorRJ45x8> s_rj45x8{kRJ45x8, BoardSet_Output};
const CSubBoardFactory::Register<COutputBoardSimulatorRJ45x8_5G> s_rj45x8_5G{kRJ45x8_5G, BoardSet_Output};
}  // namespace

COutputBoardSimulatorRJ45x8::COutputBoardSimulatorRJ45x8(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet,
                                                         uint8_t valid, CDeviceSimulator* device)
    : CNetportBoardSimulator(slot, boardType, boardSet, valid, device)
{
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(2), BoardChipType_ARM}});
    m_portCount = kMaxPorts;
    // Link states are set up for the two FPGAs only. They are the chips whose link bytes
    // updateVideoInfo stores and isNetportLinked reads; the ARM takes no part.
    initLinkStates({0, 1});
}

bool COutputBoardSimulatorRJ45x8::isNetportLinked()
{
    // The comparison with 0x03 demands both bits of chip 0, where a plain non-zero test would
    // accept either. With 0x07 on chip 0 and 0x01 on chip 1 the card is linked; with 0x02 on chip
    // 0 it is not.
    const bool linked = (linkByte(SAllChipIdx(0)) & 0x03) == 0x03 && (linkByte(SAllChipIdx(1)) & 0x01) != 0;
    logNetportLinkInfo(linked);
    return linked;
}

uint8_t COutputBoardSimulatorRJ45x8::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    return checkLinkOfChips(record, {0, 1}, true);
}

std::set<ESubBoardChangeFlag> COutputBoardSimulatorRJ45x8::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags;
    // Records of another card type, of a card not in place, or of the ARM (chip 2) leave the ports
    // untouched and report no change. Past this test the chip is 0 or 1.
    if (record.boardType() == 0 || !record.inPlace() || record.boardType() != m_boardType || record.chipIdx() > 1) {
        return flags;
    }
    constexpr std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    // Chip 0 carries no ports here, so its record only refreshes the link byte, and the flags stay
    // empty whether or not the payload is refused.
    if (record.chipIdx() == 0) {
        if (!payloadRefused(record, kA10Bound, kSourceName, __LINE__)) {
            setLinkByte(SAllChipIdx(0), record.u8(data + 12));
        }
        return flags;
    }
    if (payloadRefused(record, kC10Bound, kSourceName, __LINE__)) {
        return flags;
    }
    const SAllChipIdx chip(1);
    setLinkByte(chip, record.u8(data + 12));
    const uint8_t count = record.u8(data);
    const uint16_t links = record.u16(data + 7);
    // A count of zero touches no port.
    for (uint8_t p = 0; p < count; ++p) {
        bool created = false;
        CNetportSimulator* port = netportAt(chip, p, created);
        port->SetPortSpeed(kSpeed);
        // The link word has 16 bits, so a port from 16 up is written as not linked instead of
        // shifting past the word. With links 0x0005 and a count of 4, ports 0 and 2 are linked, 1
        // and 3 are not.
        writeNetportInfo(*port, p < 16 && ((links >> p) & 0x01) != 0, false, flags);
    }
    // Renumbering waits until the loop is done, so that it covers ports netportAt created for this
    // record.
    updateAllPortIdx();
    return flags;
}

COutputBoardSimulatorRJ45x8_5G::COutputBoardSimulatorRJ45x8_5G(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet,
                                                               uint8_t valid, CDeviceSimulator* device)
    : CNetportBoardSimulator(slot, boardType, boardSet, valid, device)
{
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA}, {SAllChipIdx(1), BoardChipType_ARM}});
    m_portCount = kMaxPorts;
    initLinkStates({0});
}

bool COutputBoardSimulatorRJ45x8_5G::isNetportLinked()
{
    const bool linked = (linkByte(SAllChipIdx(0)) & 0x01) != 0;
    logNetportLinkInfo(linked);
    return linked;
}

uint8_t COutputBoardSimulatorRJ45x8_5G::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    // Only records of this board type count, whatever type the card was created as.
    if (record.boardType() != kRJ45x8_5G) {
        return checkLinkOfChips(record, {}, true);
    }
    return checkLinkOfChips(record, {0}, false);
}

std::set<ESubBoardChangeFlag> COutputBoardSimulatorRJ45x8_5G::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags;
    // The type is compared with the constant, not with m_boardType, in line with checkFpgaPhyLink.
    // Chip 1 is the ARM and is turned away here.
    if (record.boardType() != kRJ45x8_5G || !record.inPlace() || record.chipIdx() != 0) {
        return flags;
    }
    if (payloadRefused(record, kC10_048Bound, kSourceName, __LINE__)) {
        return flags;
    }
    constexpr std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    const SAllChipIdx chip(0);
    setLinkByte(chip, record.u8(data + 12));
    // The link byte sits at the same offset as on the other card, but the port count is at payload
    // byte 239, not at byte 0.
    const uint8_t count = record.u8(data + kPortCount);
    for (uint8_t p = 0; p < count; ++p) {
        bool created = false;
        CNetportSimulator* port = netportAt(chip, p, created);
        port->SetPortSpeed(kSpeed);
        // Here the link state comes from maskBit40, not from the 16-bit word at payload byte 7
        // that the other card uses.
        writeNetportInfo(*port, maskBit40(record, kLinkMask40, p), false, flags);
    }
    updateAllPortIdx();
    return flags;
}
