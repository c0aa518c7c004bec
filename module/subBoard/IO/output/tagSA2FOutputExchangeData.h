#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// What an output card's FPGA is told about its serdes lanes: ten zero bytes,
// then one 8-byte entry per video channel (target) 0 to 15: valid, target,
// the lane it arrives on, the input card's slot (u16, little-endian), three
// zero bytes.
struct tagSA2FOutputExchangeData {
    static constexpr std::size_t kSize = 138;
    static constexpr std::size_t kEntriesOffset = 10;
    static constexpr std::size_t kEntrySize = 8;
    static constexpr std::size_t kEntries = 16;

    std::array<uint8_t, kSize> bytes{};
};
