#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// The flash memory of a card's chip as the slow-upgrade frames (FPGA command 0x06) play it: an
// erase clears a range, writes store 256-byte sectors, a CRC check compares the CRC-32 of a range
// with the expected value. Erased or never written bytes read as 0xFF. The upgrade status bits the
// card then reports in its board information follow: erase done, check done and check success.
class CCardFlash {
public:
    static constexpr uint8_t kCommand = 0x06;
    static constexpr uint8_t kErase = 0x32;
    static constexpr uint8_t kWrite = 0x86;
    static constexpr uint8_t kCheck = 0x87;
    static constexpr std::size_t kSector = 256;
    // Upgrade status bits of a board-information record.
    static constexpr uint8_t kStatusCheckSuccess = 0x01;
    static constexpr uint8_t kStatusCheckDone = 0x04;
    static constexpr uint8_t kStatusEraseDone = 0x10;
    // A flash larger than this is not kept: further sectors are dropped.
    static constexpr std::size_t kMaxSectors = 64 * 1024 * 1024 / kSector;

    // Applies one FPGA frame body (command byte first); false when it is no slow-upgrade step.
    bool apply(const uint8_t* body, std::size_t length);
    // The status bits the card's chips report now.
    uint8_t status() const { return m_status; }
    // The byte at `address` as the flash holds it.
    uint8_t byteAt(uint32_t address) const;
    std::size_t sectors() const { return m_sectors.size(); }

    static uint32_t crc32(const std::vector<uint8_t>& bytes);

private:
    std::map<uint32_t, std::array<uint8_t, kSector>> m_sectors;
    uint8_t m_status = 0;
};
