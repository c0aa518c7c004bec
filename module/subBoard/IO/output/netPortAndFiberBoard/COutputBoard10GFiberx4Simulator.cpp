/*
 * Turns the board records of a four-fibre output card into fibre ports and the net ports below
 * them. A record from chip 0 refreshes just that chip's link byte; one from chip 1 also creates
 * missing ports, writes their states and ends with a renumbering of the whole card. The link bytes
 * of both chips are kept in the base class, where isNetportLinked combines them. Ports are built
 * only once the device has a back board, because the numbering depends on it.
 */
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoard10GFiberx4Simulator.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"

#include <spdlog/spdlog.h>

namespace {
constexpr ESubBoardID kBoardType = static_cast<ESubBoardID>(0x8f);
constexpr uint32_t kMaxPorts = 40;
// Both bounds must be exceeded, not just reached: chip 0 needs at least 228 payload bytes and chip
// 1 at least 295.
constexpr std::size_t kChip0Bound = 227;
constexpr std::size_t kChip1Bound = 294;
constexpr std::size_t kFiberCnt = 0;
constexpr std::size_t kLinkMask40 = 7;
constexpr std::size_t kLinkByte = 12;
constexpr std::size_t kFiberLinks = 27;
constexpr std::size_t kFiberStates = 34;
constexpr uint8_t kMaxFiberCnt = 4;
constexpr const char* kSourceName = "COutputBoard10GFiberx4Simulator.cpp";

// Constructing this namespace-scope object enters the class in the factory under its board type,
// with no call from elsewhere in this source.
const CSubBoardFactory::Register<COutputBoard10GFiberx4Simulator> s_registration{kBoardType, BoardSet_Output};
}  // namespace

COutputBoard10GFiberx4Simulator::COutputBoard10GFiberx4Simulator(uint16_t slot, ESubBoardID boardType,
                                                                 EBoardSET boardSet, uint8_t valid,
                                                                 CDeviceSimulator* device)
    : CFiberBoardSimulator(slot, boardType, boardSet, valid, device)
{
    spdlog::info("tarvik CFiberBoardSimulator");
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(2), BoardChipType_ARM}});
    m_portCount = kMaxPorts;
    // The ARM has no link byte, so only the two FPGAs start with one.
    initLinkStates({0, 1});
}

// Chip 0 needs both bits: a byte of 0x01 or 0x02 there leaves the card unlinked whatever chip 1
// reports.
bool COutputBoard10GFiberx4Simulator::isNetportLinked()
{
    const bool linked = (linkByte(SAllChipIdx(0)) & 0x03) == 0x03 && (linkByte(SAllChipIdx(1)) & 0x01) != 0;
    logNetportLinkInfo(linked);
    return linked;
}

std::set<ESubBoardChangeFlag> COutputBoard10GFiberx4Simulator::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags;
    // Chip 2 is dropped here as well, so the code below deals with chips 0 and 1 only.
    if (record.boardType() != kBoardType || record.chipIdx() > 1) {
        return flags;
    }
    constexpr std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    if (record.chipIdx() == 0) {
        if (!payloadRefused(record, kChip0Bound, kSourceName, __LINE__)) {
            setLinkByte(SAllChipIdx(0), record.u8(data + kLinkByte));
        }
        return flags;
    }
    if (payloadRefused(record, kChip1Bound, kSourceName, __LINE__)) {
        return flags;
    }
    const SAllChipIdx chip(1);
    setLinkByte(chip, record.u8(data + kLinkByte));
    if (record.u8(data + kFiberCnt) > kMaxFiberCnt) {
        // The card always carries four fibre ports; the count is only checked.
        spdlog::error("fiberCnt is error");
    }
    // The link byte is already stored at this point, so link checks work before a back board is
    // there; the ports wait for a later record.
    if (m_device == nullptr || m_device->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) == nullptr) {
        return flags;
    }
    const uint8_t fibreLinks = record.u8(data + kFiberLinks);
    const uint8_t fibreStates = record.u8(data + kFiberStates);
    for (uint8_t i = 0; i < kFiberPorts; ++i) {
        if (getPortSimulator<CFiberPortSimulator*>(chip, SFpgaChipPort(i)) == nullptr) {
            spdlog::info("tarvik COutputBoard10GFiberx4Simulator::updateVideoInfo chipIdx{} i{}", chip.value, i);
        }
        bool created = false;
        CFiberPortSimulator* fibre = fiberPortAt(chip, i, created);
        // Each fibre owns two neighbouring bits of the state byte: fibre 2 takes bit 4 for state1
        // and bit 5 for state2.
        const bool state1 = ((fibreStates >> (2 * i)) & 0x01) != 0;
        const bool state2 = ((fibreStates >> (2 * i + 1)) & 0x01) != 0;
        if (writeFiberInfo(*fibre, kNetportsPerFiber, ((fibreLinks >> i) & 0x01) != 0, state1, state2)) {
            flags.insert(SubBoardChange_Video12);
        }
        for (uint8_t j = 0; j < kNetportsPerFiber; ++j) {
            // Net ports are numbered through the whole chip: fibre 2 with j = 3 gives 23, whose
            // connect bit is bit 7 of payload byte 7 + 2 = 9.
            const auto m = static_cast<uint16_t>(kNetportsPerFiber * i + j);
            CNetportSimulator* net = netportUnder(*fibre, chip, m, created);
            if (created) {
                spdlog::info(
                    "tarvik COutputBoard10GFiberx4Simulator pOutputPortSimulator->CreateNetportSimulator {} {}",
                    chip.value, m);
            }
            // Connect comes from the port's own mask bit, while state1 and state2 are those of the
            // fibre above it.
            if (net != nullptr && writeNetportInfo(*net, maskBit40(record, kLinkMask40, m), state1, state2, false)) {
                flags.insert(SubBoardChange_Video12);
            }
        }
    }
    // Runs after the loops, when all ports of this record exist, and for each record that gets
    // this far, even if no flag was raised.
    updateAllPortIdx();
    return flags;
}
