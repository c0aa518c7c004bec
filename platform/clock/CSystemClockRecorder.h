#pragma once

#include "platform/clock/ISystemClock.h"

#include <mutex>
#include <optional>

// Stand-in for the clocks on a machine whose clocks must not be touched: each request is logged
// and kept (the latest of each kind), and reported as done.
class CSystemClockRecorder : public ISystemClock {
public:
    bool setSystemTime(std::time_t seconds) override;
    bool setRtcTime(const std::tm& utc) override;

    std::optional<std::time_t> lastSystemTime() const;
    std::optional<std::tm> lastRtcTime() const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::time_t> m_systemTime;
    std::optional<std::tm> m_rtcTime;
};
