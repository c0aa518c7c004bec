#pragma once

// Preview-card fixtures: chip-0 board-information records of the RK3588 card and a card put in
// service in slot 224.

#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/tagSBoardInfo.h"
#include "tests/support/BoardInfoPackets.h"
#include "tests/support/BoardTestKit.h"

#include <cstdint>
#include <vector>

namespace previewkit {

constexpr ESubBoardID kPreviewType = static_cast<ESubBoardID>(0xC1);
constexpr uint16_t kPreviewSlot = 224;

// One port entry of the card's record: port type, index on the chip, flags (bit 0 link, bit 1
// DHCP) and the three addresses of a network port.
struct SEntry {
    uint8_t type = 0xB0;
    uint8_t chipPort = 0;
    uint8_t flags = 0;
    uint32_t ip = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
};

inline void putU32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The card's chip payload (`size` bytes, 893 in the card's layout): link byte, port count, entries.
inline std::vector<uint8_t> payload(const std::vector<SEntry>& entries, std::size_t size = 893, int countField = -1,
                                    uint8_t link = 1)
{
    std::vector<uint8_t> bytes(size, 0);
    bytes[12] = link;
    bytes[421] = static_cast<uint8_t>(countField >= 0 ? countField : static_cast<int>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = 422 + 32 * i;
        if (at + 32 > bytes.size()) {
            break;
        }
        bytes[at] = entries[i].type;
        bytes[at + 1] = entries[i].chipPort;
        bytes[at + 2] = entries[i].flags;
        putU32(bytes, at + 3, entries[i].ip);
        putU32(bytes, at + 7, entries[i].mask);
        putU32(bytes, at + 11, entries[i].gateway);
    }
    return bytes;
}

// A whole chip record (32-byte header and payload) of the card.
inline std::vector<uint8_t> record(const std::vector<uint8_t>& payloadBytes, uint8_t chipIdx = 0,
                                   uint16_t chipTypeWord = 0x0001)
{
    boardinfo::SRecord r;
    r.slot = kPreviewSlot;
    r.boardType = 0xC1;
    r.chipIdx = chipIdx;
    r.extension = payloadBytes;
    std::vector<uint8_t> bytes = boardinfo::recordBytes(r);
    bytes[6] = static_cast<uint8_t>(chipTypeWord);
    bytes[7] = static_cast<uint8_t>(chipTypeWord >> 8);
    return bytes;
}

inline F2A::tagSBoardInfo view(const std::vector<uint8_t>& bytes)
{
    return F2A::tagSBoardInfo(bytes.data(), bytes.size());
}

// The usual card: the preview output on chip port 0, the echo output on chip port 1, a network
// port on chip port 2.
inline std::vector<SEntry> usualPorts()
{
    return {{0xB0, 0, 1}, {0xB0, 1, 1}, {0x82, 2, 0x03, 0x0A00A8C0, 0x00FFFFFF, 0x0100A8C0}};
}

}  // namespace previewkit
