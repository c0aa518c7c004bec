/*
 * Checks one sampled number against the threshold and hands on an alarm or a recovery. With
 * threshold 80 and interval 300, a value of 85 alarms at 0 s, is silent at 10 s and alarms again
 * at 300 s; a following 70 gives one recovery, and further low values give nothing.
 */
#include "module/deviceMonitor/monitoring/DataFilterCommon.h"

#include "module/deviceMonitor/monitoring/SampleJson.h"

#include <rapidjson/document.h>

void DataFilterCommon::transferData(const std::string& text)
{
    rapidjson::Document sample;
    sample.Parse(text.c_str(), text.size());
    if (sample.HasParseError() || !sample.IsObject()) {
        return;
    }
    const auto currentValue = SampleJson::number(sample, "currentValue");
    if (!currentValue) {
        return;
    }
    const float value = static_cast<float>(*currentValue);
    if (value >= m_checkThreshold) {
        m_warningState = WraningType_Alarm;
        const int64_t now = nowNs();
        // The test for kNever comes first, because subtracting the smallest int64_t would
        // overflow.
        const bool due = m_lastAlarmTime == kNever ||
                         now - m_lastAlarmTime >= static_cast<int64_t>(m_warningInterval) * 1'000'000'000LL;
        if (!due) {
            return;
        }
        m_lastAlarmTime = now;
    } else if (m_warningState == WraningType_Alarm) {
        m_warningState = WraningType_Recovery;
    } else {
        return;
    }
    handToNext(eventJson(SampleJson::eventType(sample), SampleJson::subType(sample), value, m_warningState,
                         m_checkThreshold, nullptr));
}
