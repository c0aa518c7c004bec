#pragma once

// Readers of the port objects of an input card's file. Card files also arrive
// in imported backups: every value is checked for its JSON type, and a number
// that does not fit its field is brought into it, never converted blindly.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <type_traits>

namespace portjson {

// A JSON number as T: integers keep their low bits (as a narrower unsigned
// field of the file always did), fractions are truncated, and what lies beyond
// the range of a 64-bit integer (or of a float field) is held at its edge.
template <typename T>
T fromNumber(const nlohmann::json& value)
{
    if constexpr (std::is_floating_point_v<T>) {
        const double d = value.get<double>();
        if (std::isnan(d)) {
            return T{0};
        }
        const double most = static_cast<double>(std::numeric_limits<T>::max());
        return static_cast<T>(std::clamp(d, -most, most));
    } else {
        if (value.is_number_unsigned()) {
            return static_cast<T>(value.get<uint64_t>());
        }
        if (value.is_number_integer()) {
            return static_cast<T>(value.get<int64_t>());
        }
        const double d = std::trunc(value.get<double>());
        if (std::isnan(d)) {
            return T{0};
        }
        constexpr double kLow = -9223372036854775808.0;  // -2^63
        constexpr double kHigh = 9223372036854775807.0;  // rounds to 2^63
        if (d <= kLow) {
            return static_cast<T>(std::numeric_limits<int64_t>::min());
        }
        if (d >= kHigh) {
            return static_cast<T>(std::numeric_limits<int64_t>::max());
        }
        return static_cast<T>(static_cast<int64_t>(d));
    }
}

// The value at `key` when it is a number, as T; `fallback` otherwise.
template <typename T>
T numberOr(const nlohmann::json& object, const char* key, T fallback)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return fallback;
    }
    return fromNumber<T>(*found);
}

// Stores the number at `key` in `out` when there is one; true when it did.
template <typename T>
bool take(const nlohmann::json& object, const char* key, T& out)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return false;
    }
    out = fromNumber<T>(*found);
    return true;
}

inline bool takeText(const nlohmann::json& object, const char* key, std::string& out)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return false;
    }
    out = found->get<std::string>();
    return true;
}

inline bool hasAll(const nlohmann::json& object, std::initializer_list<const char*> keys)
{
    return std::all_of(keys.begin(), keys.end(), [&](const char* key) { return object.contains(key); });
}

// The object at `key`; null when there is none or it is no object.
inline const nlohmann::json* child(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

// A number's low byte; 0 for anything else.
inline uint8_t byteOf(const nlohmann::json& value)
{
    return value.is_number() ? fromNumber<uint8_t>(value) : uint8_t{0};
}

}  // namespace portjson
