#pragma once

#include <cstddef>
#include <cstdint>

// Items of the system-on-chip's vendor storage.
enum class EVendorType : std::uint16_t {
    // Byte 0 the power-on mode, byte 1 the power boot flag, bytes 2-31 zero.
    PowerStateVendorItem = 0x0F,
};

// Reads and writes one 32-byte vendor-storage item. Each call opens the device,
// issues one request and closes it; the tools daemon does the same, so a
// read-modify-write from both at once is not coordinated.
class CRkVendorStorage {
public:
    static constexpr std::size_t kItemLength = 32;

    // Copies up to `len` bytes of the item into `dst` (cleared first).
    // 0 on success; -1 when the device cannot be opened or the read fails.
    static int readVendorStorage(EVendorType item, std::uint8_t* dst, std::size_t len);

    // Writes the item: the first `len` bytes of `src` (at most 32), the rest zero.
    // 0 on success; -1 when the device cannot be opened or the write fails.
    static int writeVendorStorage(EVendorType item, const std::uint8_t* src, std::size_t len);
};
