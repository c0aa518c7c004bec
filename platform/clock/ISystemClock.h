#pragma once

#include <ctime>

// Setting the machine's clocks: the system time and the hardware real-time clock. Both are
// machine-wide, so a development or test machine only records the requests (see CClockPlatform).
class ISystemClock {
public:
    virtual ~ISystemClock() = default;

    // Sets the system time to `seconds` since the epoch and 0 microseconds.
    virtual bool setSystemTime(std::time_t seconds) = 0;
    // Sets the hardware clock, which keeps UTC, to `utc`.
    virtual bool setRtcTime(const std::tm& utc) = 0;
};
