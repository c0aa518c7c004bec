/*
 * Converts text between wide characters, one scalar value each, and UTF-8. Both directions apply
 * the same limits: nothing above 0x10FFFF and no surrogates. Encoding gives up at the first bad
 * value, while decoding goes through decodeOne and either gives up or substitutes a replacement
 * character, as the caller asks.
 */
#include "runtime/zip/ZipText.h"

#include <cstdint>

std::optional<std::string> zipWideToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t wc : text) {
        const auto c = static_cast<std::uint32_t>(wc);
        // Surrogates are refused even in pairs, since each wchar_t is taken as a whole scalar
        // value.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return std::nullopt;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Example: 0x20AC gives 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, the bytes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {
// Decodes one scalar value at `pos`; 0 when the bytes there are not a valid,
// shortest-form sequence.
std::size_t decodeOne(const std::string& text, std::size_t pos, std::uint32_t& value)
{
    const auto lead = static_cast<std::uint8_t>(text[pos]);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        value = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // Keeps the loop below inside the text when a sequence is cut off at its end. The caller must
    // pass pos below the size, or this subtraction wraps.
    if (text.size() - pos < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<std::uint8_t>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (b & 0x3F);
    }
    // The minimum catches overlong forms: C0 AF has the right bit patterns but decodes to 0x2F,
    // below 0x80, and is refused.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}
}  // namespace

std::optional<std::wstring> zipUtf8ToWide(const std::string& text, bool replaceInvalid)
{
    std::wstring out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::uint32_t value = 0;
        const std::size_t used = decodeOne(text, pos, value);
        if (used == 0) {
            if (!replaceInvalid) {
                return std::nullopt;
            }
            out += static_cast<wchar_t>(0xFFFD);
            // Steps over one byte only, so a valid character right after a broken sequence
            // survives: E2 82 41 becomes two U+FFFD and then 'A'.
            ++pos;
            continue;
        }
        out += static_cast<wchar_t>(value);
        pos += used;
    }
    return out;
}
