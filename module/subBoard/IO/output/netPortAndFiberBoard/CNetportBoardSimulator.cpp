/*
 * Keeps the net ports of an output card in step with what its FPGA reports and numbers them across
 * the device. updateVideoInfo() creates missing ports and stores their speed and link state, and
 * updateAllPortIdx() then gives the existing ports their board and device-wide indices. Both do
 * nothing until the device has a back board.
 */
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <tuple>

namespace {
constexpr ESubBoardID kPlainNetportCard = static_cast<ESubBoardID>(0x82);
constexpr std::size_t kPlainRecordBound = 31;
constexpr uint16_t kNetportsPerSlot = 40;
constexpr uint8_t kSecondStateBit = 0x40;
constexpr const char* kSourceName = "CNetportBoardSimulator.cpp";
}  // namespace

// A true result also proves m_device is set, which updateAllPortIdx() relies on when it uses the
// pointer unchecked.
bool CNetportBoardSimulator::hasBackBoard() const
{
    return m_device != nullptr && m_device->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) != nullptr;
}

// Finds the port by chip and chip-local index or creates it, so repeated reports reuse the same
// object. The created flag is written on both paths.
CNetportSimulator* CNetportBoardSimulator::netportAt(SAllChipIdx chip, uint8_t port, bool& created)
{
    created = false;
    if (auto* found = getPortSimulator<CNetportSimulator*>(chip, SFpgaChipPort(port))) {
        return found;
    }
    created = true;
    return createPortSimulator<CNetportSimulator>(COutputPortSimulator::kNetPortType, chip, SFpgaChipPort(port), this,
                                                  nullptr);
}

void CNetportBoardSimulator::writeNetportInfo(CNetportSimulator& port, bool connect, bool secondState,
                                              std::set<ESubBoardChangeFlag>& flags)
{
    tagSFobNetportOrNobInfoData info;
    // The speed is read back from the port, so callers must set it before this call or the old one
    // is stored again. A connected port with the second state gets flag 0x41.
    info.speed = port.GetPortSpeed();
    info.infoFlag = static_cast<uint8_t>((connect ? 0x01 : 0) | (secondState ? kSecondStateBit : 0));
    if (port.SetPortInfo(info)) {
        flags.insert(SubBoardChange_Video12);
    }
}

std::set<ESubBoardChangeFlag> CNetportBoardSimulator::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags;
    if (record.boardType() != kPlainNetportCard || record.chipIdx() != 0) {
        return flags;
    }
    if (payloadRefused(record, kPlainRecordBound, kSourceName, __LINE__) || !hasBackBoard()) {
        return flags;
    }
    constexpr std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    const uint8_t count = record.u8(data);
    // Inverts the reported word: 1 becomes 0 and other values become 1, before the translation
    // below.
    const uint8_t speed = record.u16(data + 4) == 1 ? 0 : 1;
    const uint16_t links = record.u16(data + 6);
    for (uint8_t p = 0; p < count; ++p) {
        bool created = false;
        CNetportSimulator* port = netportAt(SAllChipIdx(0), p, created);
        port->SetPortSpeed(TransFpgaPortSpeedToSoftwareNeed(kPlainNetportCard, kPlainNetportCard, speed));
        // The link word has one bit per port: 0x0005 marks ports 0 and 2 connected. Ports from 16
        // on have no bit and count as disconnected; the test also keeps the shift within range.
        writeNetportInfo(*port, p < 16 && ((links >> p) & 0x01) != 0, false, flags);
    }
    return flags;
}

bool CNetportBoardSimulator::updateAllPortIdx()
{
    if (!hasBackBoard()) {
        return false;
    }
    std::size_t k = 0;
    if (CDeviceSlotConfig* slots = m_device->getSlotConfig()) {
        std::size_t position = 0;
        for (uint16_t slot : slots->GetOutputSlots()) {
            if (slot == m_slotToFpga) {
                // The position of the card's slot among the output slots, not the slot number,
                // picks its block of indices.
                k = position;
            }
            ++position;
        }
    }
    // Each position owns 40 indices: the third output slot has k = 2 and starts at 80, so its
    // fourth port becomes 83. Blocks stay apart only while a card has no more than 40 net ports.
    const auto base = static_cast<uint16_t>(kNetportsPerSlot * k);
    std::vector<CNetportSimulator*> ports = getNetports();
    // Numbers must follow chip and then port, whatever order the ports were created in. They run
    // on without gaps, so a port added on a low chip shifts those after it.
    std::stable_sort(ports.begin(), ports.end(), [](const CNetportSimulator* a, const CNetportSimulator* b) {
        return std::make_tuple(a->GetChipIdx().value, a->GetPortIdxToChip().value) <
               std::make_tuple(b->GetChipIdx().value, b->GetPortIdxToChip().value);
    });
    uint16_t index = 0;
    for (CNetportSimulator* port : ports) {
        port->setPortIdxToBoard(static_cast<uint8_t>(index));
        const SGlobalPort global(static_cast<uint16_t>(base + index));
        if (port->SetGlobalPortIdx(global)) {
            spdlog::info("CNetportBoardSimulator::updateAllPortIdx() GlobalPortIdx{}", global.getValue());
        }
        ++index;
    }
    // Means that numbering ran, not that an index changed.
    return true;
}

// Ports with a backup value other than 0 are left out; the rest keep the order of getNetports().
std::vector<COutputPortSimulator*> CNetportBoardSimulator::getMainOutputPortSimulators()
{
    std::vector<COutputPortSimulator*> main;
    for (CNetportSimulator* port : getNetports()) {
        if (port->GetBackup() == 0) {
            main.push_back(port);
        }
    }
    return main;
}

std::map<SAllChipIdx, std::vector<COutputPortSimulator*>> CNetportBoardSimulator::GetPortWithChipIdx()
{
    return COutputBoardSimulator::GetPortWithChipIdx();
}
