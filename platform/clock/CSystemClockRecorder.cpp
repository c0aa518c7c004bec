/*
 * Logs and remembers clock requests without touching a clock; a mutex lets setters and readers run
 * on different threads.
 */
#include "platform/clock/CSystemClockRecorder.h"

#include <spdlog/spdlog.h>

bool CSystemClockRecorder::setSystemTime(std::time_t seconds)
{
    spdlog::info("clock request recorded, not applied: system time {}", static_cast<long long>(seconds));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_systemTime = seconds;
    return true;
}

bool CSystemClockRecorder::setRtcTime(const std::tm& utc)
{
    // std::tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 2 print as
    // 2024-03.
    spdlog::info("clock request recorded, not applied: RTC {:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", utc.tm_year + 1900,
                 utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rtcTime = utc;
    return true;
}

std::optional<std::time_t> CSystemClockRecorder::lastSystemTime() const
{
    // Returns a copy made under the lock, empty until the first request.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_systemTime;
}

std::optional<std::tm> CSystemClockRecorder::lastRtcTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rtcTime;
}
