/*
 * Turns calendar fields into seconds with mktime, which reads them in the system time zone, and
 * passes the result to the platform clock; a time that mktime cannot represent never reaches
 * either clock.
 */
#include "module/base/simulator/CRTCAndSystemTime.h"

#include "platform/clock/CClockPlatform.h"
#include "platform/clock/ISystemClock.h"

#include <spdlog/spdlog.h>

std::tm CRTCAndSystemTime::GetCSTTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

bool CRTCAndSystemTime::SetCSTTime(std::tm t)
{
    const std::time_t seconds = std::mktime(&t);
    const bool set = seconds != static_cast<std::time_t>(-1) && CClockPlatform::systemClock()->setSystemTime(seconds);
    spdlog::debug("CRTCAndSystemTime/SetCSTTime ret = {}", set ? 0 : -1);
    return set;
}

bool CRTCAndSystemTime::SetRTCTime(std::tm t)
{
    const std::time_t seconds = std::mktime(&t);
    if (seconds == static_cast<std::time_t>(-1)) {
        spdlog::error("CRTCAndSystemTime/SetRTCTime: the time cannot be represented");
        return false;
    }
    std::tm utc{};
    // With a zone of UTC+8, 08:00 local is written as 00:00.
    gmtime_r(&seconds, &utc);
    return CClockPlatform::systemClock()->setRtcTime(utc);
}
