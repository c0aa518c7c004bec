#pragma once

#include "platform/clock/ISystemClock.h"

// The real clocks: settimeofday and the RTC_SET_TIME request on "/dev/rtc0" (under VORA_SYS_ROOT).
class CLinuxSystemClock : public ISystemClock {
public:
    bool setSystemTime(std::time_t seconds) override;
    bool setRtcTime(const std::tm& utc) override;
};
