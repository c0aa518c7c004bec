#pragma once

#include <cstddef>
#include <cstdint>

// Read-only view of a query request's payload (the bytes after the host frame
// header). Answer classes that take parameters from the request read them here;
// every reader answers 0 for bytes the payload does not hold.
class SDetect {
public:
    SDetect() = default;
    SDetect(const uint8_t* data, std::size_t length) : m_data(data), m_length(data != nullptr ? length : 0) {}

    const uint8_t* data() const { return m_data; }
    std::size_t length() const { return m_length; }

    uint8_t u8(std::size_t offset) const { return has(offset, 1) ? m_data[offset] : 0; }
    uint16_t u16(std::size_t offset) const
    {
        return has(offset, 2) ? static_cast<uint16_t>(m_data[offset] | (m_data[offset + 1] << 8)) : 0;
    }
    uint32_t u32(std::size_t offset) const
    {
        return has(offset, 4) ? static_cast<uint32_t>(u16(offset)) | (static_cast<uint32_t>(u16(offset + 2)) << 16) : 0;
    }
    // Whether the payload holds `size` bytes from `offset`.
    bool has(std::size_t offset, std::size_t size) const
    {
        return m_data != nullptr && offset <= m_length && size <= m_length - offset;
    }

private:
    const uint8_t* m_data = nullptr;
    std::size_t m_length = 0;
};
