#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

// CRC-32 as used by zip and Ethernet (reflected, polynomial 0x04C11DB7, initial
// value and final xor 0xFFFFFFFF) over buffers, whole files and file ranges.
class CCrc32 {
public:
    // Fills the 256-entry lookup table of the reflected CRC-32.
    static void InitCRC32DirectToTurnTable(std::uint32_t* table);

    // Folds `size` bytes into the running register and returns the CRC so far.
    // With `restart` the register starts again from 0xFFFFFFFF; without it the
    // call continues the CRC of the previous pieces.
    std::uint32_t CrcCompute(const std::uint8_t* data, std::uint32_t size, bool restart);

    // CRC of the whole file, or with `excludeLast4` of all but its last 4 bytes
    // (0 when the file is shorter than 5 bytes). 0 when the file cannot be opened.
    static std::uint32_t calculateCRC(const std::string& path, bool excludeLast4);

    // CRC of the bytes [from, to) of the file. 0 when it cannot be opened or read.
    static std::uint32_t calculateCRC(const std::string& path, std::uint64_t from, std::uint64_t to);

    // The same over an open stream, which stays open.
    static std::uint32_t calculateCRC(std::istream& stream, std::uint64_t from, std::uint64_t to);

private:
    std::uint32_t m_crc = 0xFFFFFFFF;
};
