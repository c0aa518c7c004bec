/*
 * Applies the threshold to each storage path in a sample, so one sample can yield several events,
 * or none. The two maps are keyed by path and gain an entry when that path first reaches the
 * threshold.
 */
#include "module/deviceMonitor/monitoring/DataFilterDiskUsage.h"

#include "module/deviceMonitor/monitoring/SampleJson.h"

#include <rapidjson/document.h>

void DataFilterDiskUsage::transferData(const std::string& text)
{
    rapidjson::Document sample;
    sample.Parse(text.c_str(), text.size());
    if (sample.HasParseError() || !sample.IsObject() || !sample.HasMember("currentValue") ||
        !sample["currentValue"].IsArray() || sample["currentValue"].Empty()) {
        return;
    }
    const int32_t eventType = SampleJson::eventType(sample);
    const std::string subType = SampleJson::subType(sample);
    for (const auto& element : sample["currentValue"].GetArray()) {
        if (!element.IsObject()) {
            // A malformed element is skipped without losing the other paths of the sample.
            continue;
        }
        std::string path;
        if (element.HasMember("path") && element["path"].IsString()) {
            path.assign(element["path"].GetString(), element["path"].GetStringLength());
        }
        // A value that cannot be read counts as 0.
        const float value = static_cast<float>(SampleJson::number(element, "currentValue").value_or(0.0));
        // This iterator is used only in the recovery branch; the insertion in the alarm branch may
        // invalidate it.
        const auto state = m_warningStates.find(path);
        if (value >= m_checkThreshold) {
            const int64_t now = nowNs();
            const auto last = m_lastAlarmTimes.find(path);
            // Whole seconds are compared: with an interval of 300, 299.9 s becomes 299 and is not
            // yet due.
            const bool due = last == m_lastAlarmTimes.end() ||
                             (now - last->second) / 1'000'000'000LL >= static_cast<int64_t>(m_warningInterval);
            // The state follows the value even when the alarm itself waits for its interval.
            m_warningStates[path] = WraningType_Alarm;
            if (!due) {
                continue;
            }
            m_lastAlarmTimes[path] = now;
        } else if (state != m_warningStates.end() && state->second == WraningType_Alarm) {
            state->second = WraningType_Recovery;
        } else {
            continue;
        }
        handToNext(eventJson(eventType, subType, value, m_warningStates[path], m_checkThreshold, &path));
    }
}
