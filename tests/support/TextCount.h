#pragma once

// Counting the places of a text (a log line, a marker) in the service's console output.

#include <cstddef>
#include <string>

namespace textcount {

// How often `part` stands in `text` (overlapping places counted).
inline std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// How often `part` begins in `text` from offset `from` up to (not at) offset `to`.
inline std::size_t countBetween(const std::string& text, const std::string& part, std::size_t from, std::size_t to)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part, from); at < to; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace textcount
