#pragma once

// Little-endian fields of byte buffers, as the host protocol and the FPGA frames lay them out.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace lebytes {

// The `width`-byte field at `at`.
inline uint32_t le(const std::vector<uint8_t>& bytes, std::size_t at, std::size_t width)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<uint32_t>(bytes.at(at + i)) << (8 * i);
    }
    return value;
}

// Writes `value` into the `width`-byte field at `at`, lengthening the buffer (with zeros) to hold it.
inline void put(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value, std::size_t width)
{
    if (bytes.size() < at + width) {
        bytes.resize(at + width, 0);
    }
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Two-byte fields, one after the other.
inline std::vector<uint8_t> u16s(std::initializer_list<uint16_t> values)
{
    std::vector<uint8_t> bytes;
    for (uint16_t v : values) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    return bytes;
}

}  // namespace lebytes
