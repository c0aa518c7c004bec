#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// The flash of the back board's serdes parameters as its firmware plays the flash operations
// (FPGA command 0x9E, board type 0xF1, parameter area 2): an erase sets a range to 0xFF, a write
// stores the bytes behind its 8-byte lead, and a read answers the range in one 0x9E answer. A check
// answers no frame: like a card's firmware check it sets the upgrade flags the board reports in its
// board information (check done, and check succeeded when the CRC-32 of the range but its last 4
// bytes equals the CRC it was sent); an erase clears them. The area is kSize bytes; operations
// reaching beyond it change nothing and answer nothing, as do reads longer than one answer frame
// carries.
//
// Answer layout (behind the 16-byte frame header): 16 command 0x9E, 17 the operation's code,
// 18 the area, 22-25 address, 38-41 length, 58-59 sub-command length (8 + data bytes), 60-67 zero,
// 68.. data.
class CBackBoardFlash {
public:
    using Bytes = std::vector<uint8_t>;
    static constexpr uint8_t kCommand = 0x9E;
    static constexpr uint8_t kBoardType = 0xF1;
    static constexpr uint8_t kSerdesArea = 2;
    static constexpr uint8_t kWrite = 6;
    static constexpr uint8_t kRead = 7;
    static constexpr uint8_t kCheck = 9;
    static constexpr uint8_t kErase = 17;
    static constexpr std::size_t kSize = 64 * 1024;
    static constexpr std::size_t kHeader = 16;
    static constexpr std::size_t kDataLead = 8;
    static constexpr std::size_t kOffsetData = 68;
    // A read answers in one FPGA frame: longer reads answer nothing.
    static constexpr std::size_t kMaxRead = 3456 - kOffsetData;

    CBackBoardFlash() : m_bytes(kSize, 0xFF) {}

    // One FPGA frame (16-byte header, then the body). False when it is no flash operation of the
    // back board's serdes area; otherwise true, with the operation's answer appended to `answers`.
    bool receive(const Bytes& fpga, std::vector<Bytes>& answers);

    // `length` bytes from `address` as the flash holds them (what lies beyond the area reads 0xFF).
    Bytes read(uint32_t address, std::size_t length) const;
    std::size_t checks() const;
    // The upgrade flags of the board's chips as the flash operations left them (CCardFlash's bits).
    uint8_t status() const;

private:
    static Bytes answer(uint8_t code, uint32_t address, uint32_t length, const Bytes& data);

    mutable std::mutex m_mutex;
    Bytes m_bytes;
    std::size_t m_checks = 0;
    uint8_t m_status = 0;
};
