#pragma once

#include "module/deviceMonitor/monitoring/DataFilterBase.h"

#include <cstdint>
#include <string>
#include <unordered_map>

// Watches the usage of every storage path on its own: each path has its own alarm state and last
// alarm time, under the one threshold and interval of the filter.
class DataFilterDiskUsage : public DataFilterBase {
public:
    using DataFilterBase::DataFilterBase;

    void transferData(const std::string& text) override;

private:
    std::unordered_map<std::string, int64_t> m_lastAlarmTimes;  // monotonic nanoseconds
    std::unordered_map<std::string, WraningType> m_warningStates;
};
