#pragma once

#include "module/deviceMonitor/monitoring/AnalyzeClock.h"
#include "module/deviceMonitor/monitoring/DataAnlyzeBase.h"

#include <cstdint>
#include <limits>
#include <string>

// Alarm state of a filter (sent as "type" in the event text).
enum WraningType : int32_t {
    WraningType_None = -1,
    WraningType_Alarm = 1,
    WraningType_Recovery = 2,
};

// The middle element of a chain: compares the sampled value with a threshold and hands an event text
// on when an alarm or a recovery is due. An alarm repeats while the value stays at or above the
// threshold, at most once per warning interval counted from the last alarm; one recovery follows
// when the value falls below it.
class DataFilterBase : public DataAnlyzeBase {
public:
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();

    explicit DataFilterBase(MonitorManager* owner, AnalyzeClock& clock = AnalyzeClock::steady())
        : DataAnlyzeBase(owner), m_clock(clock)
    {
    }

    // Takes "threshold" and "warningInterval" from a JSON condition; a text without both, or with
    // values of the wrong kind, changes nothing. The alarm state is kept either way.
    void setCondition(const std::string& text);
    // A JSON object with a number "threshold" and an integer "warningInterval".
    static bool conditionUsable(const std::string& text);

    float checkThreshold() const { return m_checkThreshold; }
    int32_t warningInterval() const { return m_warningInterval; }

protected:
    // Nanoseconds of the monotonic clock.
    int64_t nowNs();
    // The compact event text handed to the sink; `path` only for events of one storage path.
    static std::string eventJson(int32_t eventType, const std::string& subType, float value, WraningType state,
                                 float threshold, const std::string* path);

    int64_t m_lastAlarmTime = kNever;
    WraningType m_warningState = WraningType_None;
    float m_checkThreshold = 0;
    int32_t m_warningInterval = 300;  // seconds

private:
    AnalyzeClock& m_clock;
};
