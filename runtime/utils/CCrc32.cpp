/*
 * Computes CRC-32 in two ways: CrcCompute runs a lookup table over memory buffers, and the
 * calculateCRC overloads use zlib over files and streams. Those overloads share crcOfRange, which
 * seeks, reads in chunks and folds each piece into the running value. Only CrcCompute keeps state
 * between calls, in m_crc, so the pieces of one message must go through one object in order. A
 * calculateCRC result of 0 can mean a failure or an empty range.
 */
#include "runtime/utils/CCrc32.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;
// Firmware images are large: few big reads beat many small ones.
constexpr std::uint64_t kChunkSize = 10485760;

// Mirrors the low `bits` bits, so bit 0 changes place with bit `bits - 1`: reflect(0x01, 8) is
// 0x80.
std::uint32_t reflect(std::uint32_t value, int bits)
{
    std::uint32_t result = 0;
    for (int i = 0; i < bits; ++i) {
        if ((value & (1u << i)) != 0) {
            result |= 1u << (bits - 1 - i);
        }
    }
    return result;
}

// CRC of [from, to) of the stream, or nothing when a read fails. A range that
// reaches past the end of the stream stops at the end: the result is the CRC of
// the bytes that exist from `from` on (0 when `from` itself lies past the end).
std::optional<std::uint32_t> crcOfRange(std::istream& stream, std::uint64_t from, std::uint64_t to)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    if (to <= from) {
        return static_cast<std::uint32_t>(crc);
    }
    // A stream that was read to its end before may still carry a failure flag, and the seek would
    // fail on it.
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(from), std::ios::beg);
    if (!stream) {
        return std::nullopt;
    }
    std::vector<char> buffer(static_cast<std::size_t>(std::min(kChunkSize, to - from)));
    std::uint64_t remaining = to - from;
    while (remaining > 0) {
        const auto wanted = static_cast<std::streamsize>(std::min<std::uint64_t>(buffer.size(), remaining));
        stream.read(buffer.data(), wanted);
        const std::streamsize got = stream.gcount();
        // A short read at the end sets eof and fail together, so fail counts as an error only
        // without eof; the bytes that did arrive are still folded in below.
        if (stream.bad() || (stream.fail() && !stream.eof())) {
            return std::nullopt;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
        remaining -= static_cast<std::uint64_t>(got);
        if (stream.eof()) {
            break;
        }
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

void CCrc32::InitCRC32DirectToTurnTable(std::uint32_t* table)
{
    for (std::uint32_t i = 0; i < 256; ++i) {
        // The register works high bit first, so the index is mirrored going in and the result
        // coming out. For i = 128 it starts as 0x01000000, is 0x80000000 after seven shifts,
        // becomes 0x04C11DB7 on the eighth and is stored as 0xEDB88320.
        std::uint32_t reg = reflect(i, 8) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x80000000u) != 0 ? (reg << 1) ^ kPolynomial : reg << 1;
        }
        table[i] = reflect(reg, 32);
    }
}

std::uint32_t CCrc32::CrcCompute(const std::uint8_t* data, std::uint32_t size, bool restart)
{
    if (restart) {
        m_crc = 0xFFFFFFFF;
    }
    std::uint32_t table[256];
    InitCRC32DirectToTurnTable(table);
    for (std::uint32_t i = 0; i < size; ++i) {
        m_crc = table[(m_crc ^ data[i]) & 0xFF] ^ (m_crc >> 8);
    }
    // m_crc itself stays uninverted so that the next piece can continue from it.
    return ~m_crc;
}

std::uint32_t CCrc32::calculateCRC(const std::string& path, bool excludeLast4)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return 0;
    }
    const std::streamoff size = file.tellg();
    if (size < 0) {
        return 0;
    }
    std::uint64_t end = static_cast<std::uint64_t>(size);
    if (excludeLast4) {
        if (end < 5) {
            return 0;
        }
        end -= 4;
    }
    return crcOfRange(file, 0, end).value_or(0);
}

std::uint32_t CCrc32::calculateCRC(const std::string& path, std::uint64_t from, std::uint64_t to)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::cerr << "Unable to open file: " << path << std::endl;
        return 0;
    }
    std::optional<std::uint32_t> crc = crcOfRange(file, from, to);
    if (!crc) {
        std::cerr << "Error reading from file." << std::endl;
        return 0;
    }
    return *crc;
}

std::uint32_t CCrc32::calculateCRC(std::istream& stream, std::uint64_t from, std::uint64_t to)
{
    return crcOfRange(stream, from, to).value_or(0);
}
