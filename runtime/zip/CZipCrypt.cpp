/*
 * Encrypts and decrypts by XORing each byte with a key stream, then advancing three keys with the
 * plain byte. The keys depend on all earlier bytes, so data must pass through one object in order
 * and without gaps.
 */
#include "runtime/zip/CZipCrypt.h"

#include <zlib.h>

namespace {
// One step of the zip CRC register without zlib's pre- and post-inversion.
std::uint32_t crcStep(std::uint32_t reg, std::uint8_t byte)
{
    return ~static_cast<std::uint32_t>(crc32(~reg & 0xFFFFFFFFu, &byte, 1));
}
}  // namespace

CZipCrypt::CZipCrypt(const std::string& password) : m_keys{0x12345678u, 0x23456789u, 0x34567890u}
{
    for (const char c : password) {
        update(static_cast<std::uint8_t>(c));
    }
}

std::uint8_t CZipCrypt::streamByte() const
{
    // Example: with m_keys[2] at 0x34567890, t is 0x7892, and 0x7892 * 0x7893 has 0xAB in bits 8
    // to 15.
    const std::uint32_t t = (m_keys[2] & 0xFFFFu) | 2u;
    return static_cast<std::uint8_t>((t * (t ^ 1u)) >> 8);
}

void CZipCrypt::update(std::uint8_t plain)
{
    // The order matters: each key takes in the new value of the one before it.
    m_keys[0] = crcStep(m_keys[0], plain);
    m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFFu)) * 134775813u + 1u;
    m_keys[2] = crcStep(m_keys[2], static_cast<std::uint8_t>(m_keys[1] >> 24));
}

std::uint8_t CZipCrypt::encrypt(std::uint8_t plain)
{
    const std::uint8_t c = plain ^ streamByte();
    update(plain);
    return c;
}

std::uint8_t CZipCrypt::decrypt(std::uint8_t cipher)
{
    const std::uint8_t plain = cipher ^ streamByte();
    // The keys advance with the decrypted byte, since encrypt advanced them with the plain one.
    update(plain);
    return plain;
}

void CZipCrypt::decrypt(std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = decrypt(data[i]);
    }
}

void CZipCrypt::encrypt(std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = encrypt(data[i]);
    }
}
