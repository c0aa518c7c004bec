#pragma once

// The card-wide input-picture frames in memory: a fixed part (the 16-byte FPGA frame header and
// the command's own fields) followed by one entry per input port of the card. toBuffer() lays
// them out as the frame, so the records' own layout is free.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

template <std::size_t FixedSize, std::size_t EntrySize>
struct tagSA2FFixedWithEntries {
    static constexpr std::size_t kFixedSize = FixedSize;
    using Entry = std::array<uint8_t, EntrySize>;

    std::array<uint8_t, FixedSize> fixed{};
    std::vector<Entry> entries;

    std::vector<uint8_t> toBuffer() const
    {
        std::vector<uint8_t> bytes(fixed.begin(), fixed.end());
        for (const Entry& entry : entries) {
            bytes.insert(bytes.end(), entry.begin(), entry.end());
        }
        return bytes;
    }
};

// Balance (0x2E): per port the three balance bytes, then five zero bytes.
struct tagSA2FSetInputVideoBalance : tagSA2FFixedWithEntries<21, 8> {
    // Logs the size of the fixed part.
    std::vector<uint8_t> toBuffer() const;
};

// Grey-range extension (0x6B): per port its extension byte.
struct tagSA2FSetGrayRangeExtend : tagSA2FFixedWithEntries<21, 1> {};

// Brightness and colour temperature (0x80/0x02): per port the brightness, red, green and blue
// codes, then four zero bytes.
struct tagSA2FSetVideoBright : tagSA2FFixedWithEntries<22, 8> {};
