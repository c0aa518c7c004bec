/*
 * Wraps a raw integer in a distinct type per kind of identifier or interval. The number enters
 * through an explicit constructor and leaves through getValue, so mixing two kinds fails to
 * compile. Each type starts at zero and orders by its field, which lets it key an ordered
 * container. Only the interval types at the end convert between each other, by assignment: signed
 * milliseconds go to a one-byte frame value or to microseconds, and the frame value also goes to
 * microseconds.
 */
#pragma once

#include <cstdint>

// One-field value types for small identifiers and intervals, so that a chip
// index cannot be passed where a port or a screen id is expected. Arithmetic
// wraps at the field width; nothing saturates or checks ranges. Comparisons
// with an int compare the zero-extended field with the int as a signed value.

struct SFpgaChipPort {
    uint16_t value = 0;
    constexpr SFpgaChipPort() = default;
    constexpr explicit SFpgaChipPort(uint16_t v) : value(v) {}
    constexpr uint16_t getValue() const { return value; }
    static constexpr uint16_t getMaxValue() { return 0xFFFF; }
    constexpr bool operator<(const SFpgaChipPort& o) const { return value < o.value; }
    constexpr bool operator<(uint8_t v) const { return value < v; }
    // Taken for int and, by promotion, for uint16_t arguments, so a bound above 255 is not cut to
    // a byte. A negative bound is below every port.
    constexpr bool operator<(int v) const { return int(value) < v; }
    constexpr bool operator==(const SFpgaChipPort& o) const { return value == o.value; }
    constexpr bool operator==(int v) const { return int(value) == v; }
    // After 65535 the port becomes 0, so a loop running while the port is less than 65536 never
    // ends.
    SFpgaChipPort operator++(int)
    {
        SFpgaChipPort old = *this;
        value = uint16_t(value + 1);
        return old;
    }
};

struct SGlobalPort {
    uint16_t value = 0;
    constexpr SGlobalPort() = default;
    constexpr explicit SGlobalPort(uint16_t v) : value(v) {}
    constexpr uint16_t getValue() const { return value; }
    static constexpr uint16_t getMaxValue() { return 0xFFFF; }
    // The bound is converted to uint16_t before comparing: an int 65536 arrives as 0, and no port
    // is less than it. The equality overloads taking int keep the full number instead.
    constexpr bool operator<(uint16_t v) const { return value < v; }
    constexpr bool operator>=(uint16_t v) const { return value >= v; }
    constexpr bool operator==(const SGlobalPort& o) const { return value == o.value; }
    constexpr bool operator==(int v) const { return int(value) == v; }
    constexpr bool operator!=(const SGlobalPort& o) const { return value != o.value; }
    constexpr bool operator!=(int v) const { return int(value) != v; }
    // The sum is formed as int and then cut to 16 bits: 65535 + 2 gives port 1.
    constexpr SGlobalPort operator+(const SGlobalPort& o) const { return SGlobalPort(uint16_t(value + o.value)); }
    // Ordered containers key on the field.
    friend constexpr bool operator<(const SGlobalPort& a, const SGlobalPort& b) { return a.value < b.value; }
    SGlobalPort operator++(int)
    {
        SGlobalPort old = *this;
        value = uint16_t(value + 1);
        return old;
    }
};

struct SAllChipIdx {
    uint8_t value = 0;
    constexpr SAllChipIdx() = default;
    constexpr explicit SAllChipIdx(uint8_t v) : value(v) {}
    constexpr uint8_t getValue() const { return value; }
    constexpr bool operator<(const SAllChipIdx& o) const { return value < o.value; }
    constexpr bool operator<(int v) const { return int(value) < v; }
    constexpr bool operator>(int v) const { return int(value) > v; }
    constexpr bool operator==(const SAllChipIdx& o) const { return value == o.value; }
    constexpr bool operator==(int v) const { return int(value) == v; }
    constexpr bool operator!=(const SAllChipIdx& o) const { return value != o.value; }
    // A negative argument becomes a huge unsigned number, so it differs from every index, in
    // agreement with the int equality above.
    constexpr bool operator!=(uint64_t v) const { return uint64_t(value) != v; }
    constexpr SAllChipIdx operator+(uint8_t v) const { return SAllChipIdx(uint8_t(value + v)); }
    // A negative step moves back: 3 + (-1) gives 2, but 0 + (-1) gives 255. The separate overloads
    // give uint8_t, int and uint64_t arguments an exact match each.
    constexpr SAllChipIdx operator+(int v) const { return SAllChipIdx(uint8_t(value + v)); }
    constexpr SAllChipIdx operator+(uint64_t v) const { return SAllChipIdx(uint8_t(value + v)); }
};

struct SSameTypeChipIdx {
    uint8_t value = 0;
    constexpr SSameTypeChipIdx() = default;
    constexpr explicit SSameTypeChipIdx(uint8_t v) : value(v) {}
    constexpr uint8_t getValue() const { return value; }
    constexpr bool operator<(const SSameTypeChipIdx& o) const { return value < o.value; }
    constexpr bool operator==(const SSameTypeChipIdx& o) const { return value == o.value; }
    constexpr bool operator!=(const SSameTypeChipIdx& o) const { return value != o.value; }
    constexpr bool operator==(int v) const { return int(value) == v; }
    constexpr bool operator!=(uint8_t v) const { return value != v; }
    // Returns the index from before the step; 255 is followed by 0.
    SSameTypeChipIdx operator++(int)
    {
        SSameTypeChipIdx old = *this;
        value = uint8_t(value + 1);
        return old;
    }
};

struct SScreenGroupId {
    uint8_t value = 0;
    constexpr SScreenGroupId() = default;
    constexpr explicit SScreenGroupId(uint8_t v) : value(v) {}
    constexpr uint8_t getValue() const { return value; }
    constexpr bool operator<(const SScreenGroupId& o) const { return value < o.value; }
    constexpr bool operator==(const SScreenGroupId& o) const { return value == o.value; }
    constexpr bool operator!=(const SScreenGroupId& o) const { return value != o.value; }
    // The argument is reduced to 0..255 first, so 256 compares as 0. The >= overload below takes
    // int and compares 256 as it is.
    constexpr bool operator>(uint8_t v) const { return value > v; }
    constexpr bool operator>=(int v) const { return int(value) >= v; }
    SScreenGroupId operator++(int)
    {
        SScreenGroupId old = *this;
        value = uint8_t(value + 1);
        return old;
    }
};

struct SOsdId {
    uint8_t value = 0;
    constexpr SOsdId() = default;
    constexpr explicit SOsdId(uint8_t v) : value(v) {}
    constexpr uint8_t getValue() const { return value; }
    constexpr bool operator<(const SOsdId& o) const { return value < o.value; }
    constexpr bool operator==(const SOsdId& o) const { return value == o.value; }
    constexpr bool operator==(int v) const { return int(value) == v; }
    // True for every id when v lies outside 0..255, so such a value cannot serve as the end of a
    // counting loop.
    constexpr bool operator!=(int v) const { return int(value) != v; }
    SOsdId operator++(int)
    {
        SOsdId old = *this;
        value = uint8_t(value + 1);
        return old;
    }
};

struct SEchoOutputSlot {
    uint16_t value = 0;
    constexpr SEchoOutputSlot() = default;
    constexpr explicit SEchoOutputSlot(uint16_t v) : value(v) {}
    constexpr uint16_t getValue() const { return value; }
    // The type has no equality operator; an ordered container treats two slots as the same when
    // neither is less.
    friend constexpr bool operator<(const SEchoOutputSlot& a, const SEchoOutputSlot& b) { return a.value < b.value; }
};

struct CframeIntervalMs {
    int32_t value = 0;
    constexpr CframeIntervalMs() = default;
    constexpr explicit CframeIntervalMs(int32_t v) : value(v) {}
    constexpr int32_t getValue() const { return value; }
    constexpr CframeIntervalMs operator*(int v) const
    {
        // Multiplying as unsigned keeps overflow defined, where a signed overflow would be
        // undefined behaviour. Signs still work out: -5 * 3 gives -15. An overflowing 1000 *
        // 3000000 wraps to -1294967296.
        return CframeIntervalMs(int32_t(uint32_t(value) * uint32_t(v)));
    }
    friend constexpr bool operator<(const CframeIntervalMs& a, const CframeIntervalMs& b) { return a.value < b.value; }
};

struct CFpgaFrameIntervalMs {
    uint8_t value = 0;
    constexpr CFpgaFrameIntervalMs() = default;
    constexpr explicit CFpgaFrameIntervalMs(uint8_t v) : value(v) {}
    constexpr uint8_t getValue() const { return value; }
    // Only the low 8 bits of the milliseconds fit the frame field.
    CFpgaFrameIntervalMs& operator=(const CframeIntervalMs& ms)
    {
        // 0 to 255 ms survive unchanged; 300 ms is stored as 44, and -1 as 255.
        value = uint8_t(ms.value);
        return *this;
    }
    friend constexpr bool operator<(const CFpgaFrameIntervalMs& a, const CFpgaFrameIntervalMs& b)
    {
        return a.value < b.value;
    }
};

struct CframeIntervalUs {
    uint32_t value = 0;
    constexpr CframeIntervalUs() = default;
    constexpr explicit CframeIntervalUs(uint32_t v) : value(v) {}
    constexpr uint32_t getValue() const { return value; }
    // Rounds down: 16667 us gives 16 ms, and anything below 1000 us gives 0.
    constexpr uint32_t toMs() const { return value / 1000; }
    // The difference is modulo 2^32, so elapsed time stays right when the later value has wrapped
    // once. Subtracting a larger interval gives a huge number, not a negative one: 1000 - 3000 is
    // 4294965296.
    constexpr CframeIntervalUs operator-(const CframeIntervalUs& o) const { return CframeIntervalUs(value - o.value); }
    CframeIntervalUs& operator=(const CframeIntervalMs& ms)
    {
        // Fits up to 4294967 ms; 4294968 ms would wrap to 704 us. A negative interval also wraps
        // to a large positive one.
        value = uint32_t(ms.value) * 1000u;
        return *this;
    }
    CframeIntervalUs& operator=(const CFpgaFrameIntervalMs& ms)
    {
        // Cannot overflow, as the largest result is 255000 us. Bits dropped on the way into the
        // frame value stay lost: 300 ms passed through it arrives as 44000 us.
        value = uint32_t(ms.value) * 1000u;
        return *this;
    }
    friend constexpr bool operator<(const CframeIntervalUs& a, const CframeIntervalUs& b) { return a.value < b.value; }
};
