/*
 * Fills a 16-byte identifier from libuuid and formats it as hexadecimal text with a separator
 * chosen by the caller.
 */
#include "runtime/utils/Uuid.h"

#include <uuid/uuid.h>

Uuid Uuid::GenerateRandom()
{
    Uuid result;
    uuid_t value;
    uuid_clear(value);
    uuid_generate(value);
    for (std::size_t i = 0; i < result.m_bytes.size(); ++i) {
        result.m_bytes[i] = value[i];
    }
    return result;
}

std::string Uuid::toString(const std::string& separator, bool upperCase) const
{
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    // Two digits for each of 16 bytes plus four separators: "-" gives 36 characters, an empty one
    // 32.
    text.reserve(32 + 4 * separator.size());
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += separator;
        }
        text += digits[m_bytes[i] >> 4];
        text += digits[m_bytes[i] & 0x0F];
    }
    return text;
}
