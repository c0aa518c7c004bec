#pragma once

// Readers for the files of the basic data. A stored value of the wrong type never throws: it is
// logged and the reader reports that it took nothing, so the caller keeps its default.

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <string>

namespace basicdatajson {

// The member `key` of `object` when `object` is an object that has it and it is not null.
inline const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// A JSON number as T, cut to T's width as the files have always been read.
template <typename T>
bool toNumber(const nlohmann::json& value, T& out)
{
    if (value.is_number_unsigned()) {
        out = static_cast<T>(value.get<uint64_t>());
        return true;
    }
    if (value.is_number_integer()) {
        out = static_cast<T>(value.get<int64_t>());
        return true;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && std::fabs(number) < 9.2e18) {
            out = static_cast<T>(static_cast<int64_t>(number));
            return true;
        }
    }
    return false;
}

// True when `key` was present, not null and a number; a value of another type is logged.
template <typename T>
bool readNumber(const nlohmann::json& object, const char* key, T& out)
{
    const nlohmann::json* value = member(object, key);
    if (value == nullptr) {
        return false;
    }
    if (!toNumber(*value, out)) {
        spdlog::warn("basic data: \"{}\" holds a {}, not a number; kept", key, value->type_name());
        return false;
    }
    return true;
}

inline bool readString(const nlohmann::json& object, const char* key, std::string& out)
{
    const nlohmann::json* value = member(object, key);
    if (value == nullptr) {
        return false;
    }
    if (!value->is_string()) {
        spdlog::warn("basic data: \"{}\" holds a {}, not a text; kept", key, value->type_name());
        return false;
    }
    out = value->get<std::string>();
    return true;
}

}  // namespace basicdatajson
