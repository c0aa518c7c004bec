#pragma once

#include "core/interface/ESubBoardID.h"

#include <cstddef>
#include <cstdint>

namespace F2A {

// One chip record of an FPGA board-information packet (command 0x0A), read in
// place and little-endian. The record does not own its bytes: it lives as long
// as the packet it was cut from. Every reader answers 0 for a byte the record
// does not hold, so a short record can never be read past its end.
class tagSBoardInfo {
public:
    // The common part every record has; a longer record carries extension bytes.
    static constexpr std::size_t kCommonLength = 32;

    tagSBoardInfo(const uint8_t* data, std::size_t length) : m_data(data), m_length(data != nullptr ? length : 0) {}

    uint16_t len() const { return u16(0); }
    uint16_t slot() const { return u16(2); }
    bool inPlace() const { return (u8(4) & 0x01) != 0; }
    uint8_t chipTypeByte() const { return u8(6); }
    ESubBoardID boardType() const { return static_cast<ESubBoardID>(u8(8)); }
    uint8_t chipIdx() const { return u8(9); }
    uint8_t minorVersion() const { return u8(10); }
    uint8_t majorVersion() const { return u8(11); }
    uint16_t programLengthHigh() const { return u16(12); }
    uint8_t programLengthLow() const { return u8(14); }
    uint16_t versionValue() const { return u16(15); }
    uint8_t upgradeStatus() const { return u8(17); }
    uint16_t temperatureWord() const { return u16(18); }
    uint8_t pcbVersion() const { return u8(20); }
    uint8_t capabilities() const { return u8(29); }
    uint16_t extensionLength() const { return u16(30); }

    const uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_length; }

    uint8_t u8(std::size_t offset) const { return offset < m_length ? m_data[offset] : 0; }
    uint16_t u16(std::size_t offset) const
    {
        return static_cast<uint16_t>(u8(offset) | (static_cast<uint16_t>(u8(offset + 1)) << 8));
    }

private:
    const uint8_t* m_data;
    std::size_t m_length;
};

}  // namespace F2A
