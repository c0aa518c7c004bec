#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <string>

// Reading the members of the sample and event texts that travel along an analysis chain. The chain
// writes them itself, but a member of an unexpected kind is read as absent instead of asserting.
namespace SampleJson {

inline std::optional<double> number(const rapidjson::Value& object, const char* key)
{
    if (!object.IsObject()) {
        return std::nullopt;
    }
    const auto member = object.FindMember(key);
    if (member == object.MemberEnd() || !member->value.IsNumber()) {
        return std::nullopt;
    }
    return member->value.GetDouble();
}

// 0 when the text has none.
inline int32_t eventType(const rapidjson::Value& object)
{
    if (!object.IsObject()) {
        return 0;
    }
    const auto member = object.FindMember("eventType");
    return member != object.MemberEnd() && member->value.IsInt() ? member->value.GetInt() : 0;
}

// Empty when the text has none.
inline std::string subType(const rapidjson::Value& object)
{
    if (!object.IsObject()) {
        return {};
    }
    const auto member = object.FindMember("subType");
    if (member == object.MemberEnd() || !member->value.IsString()) {
        return {};
    }
    return {member->value.GetString(), member->value.GetStringLength()};
}

}  // namespace SampleJson
