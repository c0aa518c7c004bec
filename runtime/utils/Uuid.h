#pragma once

#include <array>
#include <cstdint>
#include <string>

// A 16-byte identifier, written as 32 hexadecimal digits in groups of
// 8, 4, 4, 4 and 12 (for instance in names of temporary files).
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    Uuid() = default;  // all zero
    explicit Uuid(const Bytes& bytes) : m_bytes(bytes) {}
    ~Uuid() {}

    // A new identifier from the system's generator: random (version 4) when
    // the random device is there, otherwise time-based (version 1).
    static Uuid GenerateRandom();

    // Each byte as two digits; `separator` (any length, also empty) goes after
    // bytes 4, 6, 8 and 10.
    std::string toString(const std::string& separator, bool upperCase) const;

    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes{};
};
