#pragma once

#include <ctime>

// The device clock: reads the local time and sets both clocks of the main board, the system time
// (from local time) and the hardware clock (kept in UTC); the system time zone relates the two.
// The clocks are reached through the platform seam, which only records on a development machine.
class CRTCAndSystemTime {
public:
    // The current time as local calendar time.
    std::tm GetCSTTime();
    // Sets the system time to `t` read as local time (out-of-range fields are normalised).
    bool SetCSTTime(std::tm t);
    // Sets the hardware clock to `t` read as local time, converted to UTC.
    bool SetRTCTime(std::tm t);
};
