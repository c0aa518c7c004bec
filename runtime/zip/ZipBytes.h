/*
 * Decodes and builds the little-endian integers of zip records in memory. A ZipByteReader walks a
 * caller's buffer, and every read or skip passes one bounds check before the cursor moves, so a
 * caller can read a run of fields and test ok() once at the end. The zipPut functions do the
 * reverse, appending to a growing vector low byte first.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Little-endian fields of zip records. Reads go through a cursor that never
// passes the end of its buffer: a read beyond it yields 0 and clears ok().
class ZipByteReader {
public:
    ZipByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t u8()
    {
        if (!need(1)) {
            return 0;
        }
        return m_data[m_pos++];
    }
    std::uint16_t u16()
    {
        if (!need(2)) {
            return 0;
        }
        const auto v = static_cast<std::uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
        return v;
    }
    std::uint32_t u32()
    {
        if (!need(4)) {
            return 0;
        }
        // Each byte is widened before its shift: a byte of 0x80 or more promoted to int would
        // reach the sign bit at 24.
        const std::uint32_t v = static_cast<std::uint32_t>(m_data[m_pos]) |
                                (static_cast<std::uint32_t>(m_data[m_pos + 1]) << 8) |
                                (static_cast<std::uint32_t>(m_data[m_pos + 2]) << 16) |
                                (static_cast<std::uint32_t>(m_data[m_pos + 3]) << 24);
        m_pos += 4;
        return v;
    }
    void skip(std::size_t count)
    {
        if (need(count)) {
            m_pos += count;
        }
    }

    bool ok() const { return m_ok; }
    std::size_t position() const { return m_pos; }
    std::size_t remaining() const { return m_size - m_pos; }

private:
    // A failure is sticky: later requests fail even if they would fit, and the cursor stays put.
    // Comparing with the bytes left, not with m_pos + count, cannot wrap for a huge count.
    bool need(std::size_t count)
    {
        if (!m_ok || count > m_size - m_pos) {
            m_ok = false;
            return false;
        }
        return true;
    }

    // Borrowed, not copied, so the buffer must outlive the reader.
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

inline void zipPutU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void zipPutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// Writes neither length nor terminator.
inline void zipPutBytes(std::vector<std::uint8_t>& out, const std::string& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}
