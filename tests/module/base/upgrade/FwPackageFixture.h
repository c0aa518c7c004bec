#pragma once

// Firmware packages (.fw) as a package tool writes them, for the tests of the unpacker, the file
// selection and the flash upgrade: a 304-byte file header with the device id at byte 21, blocks,
// and the CRC-32 (zlib's) of everything before the trailer.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fwpackage {

struct Block {
    uint8_t boardType = 0;
    uint8_t chipType = 1;
    uint8_t chipIndex = 0;
    uint8_t pcb = 0;
    uint16_t major = 1;
    uint16_t minor = 2;
    uint16_t svn = 77;
    std::vector<uint8_t> data;
    // An introduce block instead: a 268-byte header and this payload, whose length field may lie.
    bool introduce = false;
    uint32_t claimedLength = 0;
};

inline void put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

inline uint32_t crcOf(const std::vector<uint8_t>& bytes, std::size_t from = 0, std::size_t length = std::string::npos)
{
    const std::size_t n = length == std::string::npos ? bytes.size() - from : length;
    return static_cast<uint32_t>(::crc32(0L, bytes.data() + from, static_cast<uInt>(n)));
}

// Appends by resizing and copying: gcc 12 reports a false -Warray-bounds on vector::insert here.
inline void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
    const std::size_t at = to.size();
    to.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), to.begin() + static_cast<std::ptrdiff_t>(at));
}

// Data bytes that differ from block to block and from erased flash.
inline std::vector<uint8_t> pattern(std::size_t size, uint8_t seed)
{
    std::vector<uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + seed);
    }
    return data;
}

inline std::vector<uint8_t> package(uint8_t deviceId, const std::vector<Block>& blocks, bool goodCrc = true)
{
    std::vector<uint8_t> bytes(304, 0);
    bytes[21] = deviceId;
    for (const Block& block : blocks) {
        if (block.introduce) {
            std::vector<uint8_t> head(268, 0);
            head[5] = 2;
            put32(head, 24, block.claimedLength);
            append(bytes, head);
            append(bytes, block.data);
            continue;
        }
        std::vector<uint8_t> head(572, 0);
        head[5] = 1;
        put16(head, 8, block.major);
        put16(head, 10, block.minor);
        head[12] = block.pcb;
        put32(head, 156, static_cast<uint32_t>(block.data.size()));
        head[552] = block.boardType;
        head[554] = block.chipType;
        head[555] = block.chipIndex;
        put16(head, 556, block.svn);
        append(bytes, head);
        append(bytes, block.data);
    }
    const uint32_t crc = crcOf(bytes) ^ (goodCrc ? 0u : 1u);
    bytes.resize(bytes.size() + 4);
    put32(bytes, bytes.size() - 4, crc);
    return bytes;
}

inline void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fwpackage
