#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Fixed text field of N bytes: the text runs to the first zero byte, or over all N bytes.
template <std::size_t N>
struct MyString {
    std::array<char, N> m_data{};

    std::string ToString() const
    {
        const auto end = std::find(m_data.begin(), m_data.end(), '\0');
        return std::string(m_data.begin(), end);
    }
    // Clears the field and takes the first min(size, N) bytes of `text`.
    void Set(const std::string& text)
    {
        m_data.fill('\0');
        std::copy_n(text.begin(), std::min(text.size(), N), m_data.begin());
    }
    bool operator==(const MyString&) const = default;
};

// Fixed array of N elements.
template <typename T, std::size_t N>
struct MyArray : std::array<T, N> {
    // Reads numbers separated by single spaces into the first elements (a trailing space ends the
    // text; fields past N are ignored; elements without a field keep their value). Each field's
    // leading decimal number (an optional sign allowed) is stored modulo 2^8 for byte arrays.
    // An empty field or one that does not begin with a number fails the whole text: false, and the
    // array is unchanged.
    bool FromArrString(const std::string& text)
    {
        MyArray parsed = *this;
        std::size_t index = 0;
        std::size_t pos = 0;
        while (pos < text.size() && index < N) {
            std::size_t end = text.find(' ', pos);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string_view field(text.data() + pos, end - pos);
            bool negative = false;
            std::size_t at = 0;
            if (at < field.size() && (field[at] == '+' || field[at] == '-')) {
                negative = field[at] == '-';
                ++at;
            }
            if (at >= field.size() || field[at] < '0' || field[at] > '9') {
                return false;
            }
            // Modulo 2^64 while reading: the low bits of any length of digits, never an overflow.
            uint64_t value = 0;
            for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
                value = value * 10 + static_cast<uint64_t>(field[at] - '0');
            }
            parsed[index++] = static_cast<T>(negative ? (0 - value) : value);
            pos = end + 1;
        }
        *this = parsed;
        return true;
    }
};
