/*
 * Plays a card's flash as a sparse map from sector start address to 256 bytes, in which a missing
 * entry stands for erased memory. apply decodes one frame body and then removes entries, stores
 * one, or checksums a range that it reads through byteAt. Erase and check leave their outcome in
 * m_status; a write does not touch it.
 */
#include "sim/CCardFlash.h"

#include <algorithm>
#include <iostream>

namespace {
// Widening before the shift matters: a byte promoted to int could reach the sign bit at << 24. The
// caller must have checked that four bytes are there.
uint32_t le32(const uint8_t* b)
{
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}
// Body offsets of the values.
constexpr std::size_t kSubCommand = 1;
constexpr std::size_t kAddress = 2;
constexpr std::size_t kWriteData = 6;
constexpr std::size_t kCheckLength = 6;
constexpr std::size_t kCheckCrc = 10;
constexpr std::size_t kEraseLength = 15;
// Checks longer than this are refused: the simulator computes them at once.
constexpr uint32_t kMaxCheckLength = 64 * 1024 * 1024;
}  // namespace

// Reflected CRC-32, one table lookup per byte; the table is built on the first call. Empty input
// gives 0.
uint32_t CCardFlash::crc32(const std::vector<uint8_t>& bytes)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t b : bytes) {
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

uint8_t CCardFlash::byteAt(uint32_t address) const
{
    // Rounds down to the sector's key: address 0x1234 looks up 0x1200 and reads its byte 0x34.
    const auto sector = m_sectors.find(address - address % kSector);
    return sector != m_sectors.end() ? sector->second[address % kSector] : 0xFF;
}

bool CCardFlash::apply(const uint8_t* body, std::size_t length)
{
    if (body == nullptr || length < kAddress + 4 || body[0] != kCommand) {
        return false;
    }
    const uint32_t address = le32(body + kAddress);
    switch (body[kSubCommand]) {
        case kErase: {
            if (length < kEraseLength + 4) {
                return false;
            }
            // The sum is 64 bits wide so that a range reaching past the top of the address space
            // does not wrap to a small end.
            const uint64_t end = uint64_t{address} + le32(body + kEraseLength);
            // Sectors go whole even when partly covered: address 0x180 with length 0x100 ends at
            // 0x280 and removes sectors 0x100 and 0x200.
            for (auto it = m_sectors.lower_bound(address - address % kSector);
                 it != m_sectors.end() && it->first < end;) {
                it = m_sectors.erase(it);
            }
            m_status = kStatusEraseDone;
            return true;
        }
        case kWrite: {
            if (length < kWriteData + kSector || address % kSector != 0) {
                return false;
            }
            // A full flash still takes rewrites of sectors it holds. A dropped sector returns true
            // because the frame itself was a proper step.
            if (m_sectors.size() >= kMaxSectors && m_sectors.count(address) == 0) {
                std::cerr << "vora_sim: card flash full, sector at " << address << " dropped" << std::endl;
                return true;
            }
            std::array<uint8_t, kSector>& sector = m_sectors[address];
            std::copy(body + kWriteData, body + kWriteData + kSector, sector.begin());
            return true;
        }
        case kCheck: {
            if (length < kCheckCrc + 4) {
                return false;
            }
            const uint32_t checked = le32(body + kCheckLength);
            const uint32_t expected = le32(body + kCheckCrc);
            bool ok = false;
            if (checked <= kMaxCheckLength) {
                std::vector<uint8_t> range(checked);
                for (uint32_t i = 0; i < checked; ++i) {
                    range[i] = byteAt(address + i);
                }
                ok = crc32(range) == expected;
            }
            // Only the erase bit is carried over, so an earlier success cannot outlive a failed
            // check: after an erase the status becomes 0x15 on a match, otherwise 0x14. A refused
            // length counts as a failed check.
            m_status =
                static_cast<uint8_t>((m_status & kStatusEraseDone) | kStatusCheckDone | (ok ? kStatusCheckSuccess : 0));
            return true;
        }
        default: break;
    }
    return false;
}
