#pragma once

// Chip records of the video-output cards for their tests, in the layouts the cards read, and the
// fixture of the net-port cards (a device with a back board, on which cards number their ports).
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"
#include "support/BoardInfoPackets.h"
#include "tests/module/subBoard/output/NetportCardKit.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace videokit {

using Bytes = std::vector<uint8_t>;

// One chip record with its bytes.
class CVideoRecord {
public:
    CVideoRecord(uint16_t slot, uint8_t boardType, uint8_t chip, Bytes payload, uint16_t temperature = 0,
                 std::optional<uint16_t> claimedPayload = std::nullopt)
    {
        boardinfo::SRecord r;
        r.slot = slot;
        r.boardType = boardType;
        r.chipIdx = chip;
        r.temperatureWord = temperature;
        r.extension = std::move(payload);
        r.extensionLengthField = claimedPayload;
        m_bytes = boardinfo::recordBytes(r);
    }
    F2A::tagSBoardInfo view() const { return F2A::tagSBoardInfo(m_bytes.data(), m_bytes.size()); }

private:
    Bytes m_bytes;
};

// A payload of `size` bytes with the link byte at 12.
inline Bytes payload(std::size_t size, uint8_t link = 0)
{
    Bytes d(size, 0);
    if (size > 12) {
        d[12] = link;
    }
    return d;
}

// Port entry `p` of a port list starting at payload offset `first` (64 bytes an entry).
inline void putEntry(Bytes& d, std::size_t first, std::size_t p, uint8_t type, uint8_t index, bool connect)
{
    const std::size_t at = first + 64 * p;
    d.at(at) = type;
    d.at(at + 1) = index;
    d.at(at + 2) = connect ? 1 : 0;
}

// Chip, chip port, index on the card and type of each video port, in card order.
struct SPortPlace {
    uint8_t chip;
    uint16_t chipPort;
    uint8_t index;
    uint8_t type;
    bool operator==(const SPortPlace&) const = default;
};

inline std::vector<SPortPlace> placesOf(const CVideoOutputBoardSimulator& card)
{
    std::vector<SPortPlace> places;
    for (CVideoOutputPortSimulator* port : card.getPortSimulators<CVideoOutputPortSimulator*>()) {
        places.push_back({port->GetChipIdx().value, port->GetPortIdxToChip().value, port->GetPortIdxToBoard(),
                          static_cast<uint8_t>(port->GetPortType())});
    }
    return places;
}

inline std::vector<uint8_t> flagsOf(const CVideoOutputBoardSimulator& card)
{
    std::vector<uint8_t> flags;
    for (CVideoOutputPortSimulator* port : card.getPortSimulators<CVideoOutputPortSimulator*>()) {
        flags.push_back(port->GetSignalInfo().bytes[0]);
    }
    return flags;
}

inline std::vector<uint8_t> lockCountersOf(const CVideoOutputBoardSimulator& card)
{
    std::vector<uint8_t> counters;
    for (CVideoOutputPortSimulator* port : card.getPortSimulators<CVideoOutputPortSimulator*>()) {
        counters.push_back(port->getDispLockCnt());
    }
    return counters;
}

}  // namespace videokit
