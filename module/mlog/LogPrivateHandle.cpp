#include "module/mlog/LogPrivateHandle.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <locale>
#include <sstream>

namespace {
// As a default-formatted stream writes a double: at most six significant digits, no trailing zeros.
std::string formatNumber(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// A member of another JSON type than the one asked for counts as missing.
std::string textMember(const rapidjson::Value& object, const char* name)
{
    auto found = object.FindMember(name);
    if (found == object.MemberEnd() || !found->value.IsString()) {
        return {};
    }
    return std::string(found->value.GetString(), found->value.GetStringLength());
}

int64_t integerMember(const rapidjson::Value& object, const char* name)
{
    auto found = object.FindMember(name);
    if (found == object.MemberEnd() || !found->value.IsInt64()) {
        return 0;
    }
    return found->value.GetInt64();
}

double numberMember(const rapidjson::Value& object, const char* name)
{
    auto found = object.FindMember(name);
    if (found == object.MemberEnd() || !found->value.IsNumber()) {
        return 0;
    }
    return found->value.GetDouble();
}
}  // namespace

void LogPrivateHandle::InputSourceEventInfo(std::string /*eventJson*/, std::string& /*output*/) {}
void LogPrivateHandle::FiberOutEventInfo(std::string /*eventJson*/, std::string& /*output*/) {}
void LogPrivateHandle::ProcessorEventInfo(std::string /*eventJson*/, std::string& /*output*/) {}
void LogPrivateHandle::NetportEventInfo(std::string /*eventJson*/, std::string& /*output*/) {}
void LogPrivateHandle::GenlockEventInfo(std::string /*eventJson*/, std::string& /*output*/) {}
void LogPrivateHandle::InputBoardEventInfo(std::string /*eventJson*/, std::string& /*output*/) {}
void LogPrivateHandle::OutPutBoardEventInfo(std::string /*eventJson*/, std::string& /*output*/) {}
void LogPrivateHandle::BackBoardEventInfo(std::string /*eventJson*/, std::string& /*output*/) {}
void LogPrivateHandle::MainBoardEventInfo(std::string /*eventJson*/, std::string& /*output*/) {}
void LogPrivateHandle::CustomEventInfo(std::string /*eventJson*/, std::string& /*output*/) {}

void LogPrivateHandle::DeviceEventInfo(std::string eventJson, std::string& output)
{
    rapidjson::Document event;
    event.Parse(eventJson.data(), eventJson.size());
    if (event.HasParseError() || !event.IsObject()) {
        return;
    }
    const std::string subType = textMember(event, "subType");
    int64_t type = 0;
    double value = 0;
    std::string path;
    auto message = event.FindMember("eventMessage");
    if (message != event.MemberEnd() && message->value.IsObject()) {
        type = integerMember(message->value, "type");
        value = numberMember(message->value, "value");
        if (subType == "diskUsage") {
            path = textMember(message->value, "path");
        }
    }
    // The readings travel through 32-bit floats; the text shows what the filter compared.
    const float reading = static_cast<float>(value);
    // Usages are alarms only when the type says so; the temperature is a recovery only when it says so.
    const std::string usagePrefix = type == 1 ? "[Alarm] " : "[Recovery] ";
    const std::string usageSuffix = type == 1 ? "%(High)" : "%";
    if (subType == "diskUsage") {
        output = usagePrefix + "Disk " + path + " usage: " + formatNumber(reading) + usageSuffix;
    } else if (subType == "cpuUsage") {
        output = usagePrefix + "CPU usage: " + formatNumber(reading) + usageSuffix;
    } else if (subType == "memoryUsage") {
        output = usagePrefix + "Memory usage: " + formatNumber(reading) + usageSuffix;
    } else if (subType == "temp") {
        // Hundredths of a degree Celsius.
        const float degrees = reading / 100;
        output = std::string(type == 2 ? "[Recovery] " : "[Alarm] ") + "Board temperature: " + formatNumber(degrees) +
                 (type == 2 ? "\u00b0C" : "\u00b0C (High)");
    }
}
