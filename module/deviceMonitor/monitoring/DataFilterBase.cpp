/*
 * Holds what the filters share: reading a threshold and interval from a client's JSON, the clock
 * in nanoseconds, and the event text for the sink. conditionUsable and setCondition use the same
 * check, so a text accepted by one is also taken by the other.
 */
#include "module/deviceMonitor/monitoring/DataFilterBase.h"

#include "module/deviceMonitor/monitoring/HttpApiCommon.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <spdlog/spdlog.h>

namespace {
// The condition is a client's request body, byte for byte.
bool parseUsable(const std::string& text, rapidjson::Document& condition)
{
    // The order matters, because members may only be looked up once the text is known to be an
    // object. A threshold of 80 or 80.5 passes, whereas an interval of 300.0 fails, since it is
    // not an integer.
    return HttpApiCommon::parseClientJson(text, condition) && condition.IsObject() &&
           condition.HasMember("threshold") && condition["threshold"].IsNumber() &&
           condition.HasMember("warningInterval") && condition["warningInterval"].IsInt();
}
}  // namespace

bool DataFilterBase::conditionUsable(const std::string& text)
{
    rapidjson::Document condition;
    return parseUsable(text, condition);
}

void DataFilterBase::setCondition(const std::string& text)
{
    spdlog::warn("setCondition:{}", text);
    rapidjson::Document condition;
    if (!parseUsable(text, condition)) {
        return;
    }
    m_warningInterval = condition["warningInterval"].GetInt();
    // Narrowed to float like the sampled values, so that a limit of 0.9 and a sample of 0.9
    // compare as equal and raise the alarm.
    m_checkThreshold = static_cast<float>(condition["threshold"].GetDouble());
    spdlog::warn("setCondition:m_warningInterval {} m_checkThreshold {:f}", m_warningInterval, m_checkThreshold);
}

int64_t DataFilterBase::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(m_clock.now().time_since_epoch()).count();
}

std::string DataFilterBase::eventJson(int32_t eventType, const std::string& subType, float value, WraningType state,
                                      float threshold, const std::string* path)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("eventType");
    writer.Int(eventType);
    writer.Key("subType");
    // The explicit length keeps the whole string even if it contains a null byte.
    writer.String(subType.c_str(), static_cast<rapidjson::SizeType>(subType.size()));
    writer.Key("eventMessage");
    writer.StartObject();
    writer.Key("value");
    writer.Double(static_cast<double>(value));
    writer.Key("type");
    writer.Int(state);
    writer.Key("threshold");
    writer.Double(static_cast<double>(threshold));
    if (path != nullptr) {
        writer.Key("path");
        writer.String(path->c_str(), static_cast<rapidjson::SizeType>(path->size()));
    }
    writer.EndObject();
    writer.EndObject();
    return {buffer.GetString(), buffer.GetSize()};
}
