/*
 * Sets the kernel's time and the hardware clock through system calls, logging a failure and
 * returning it as false.
 */
#include "platform/clock/CLinuxSystemClock.h"

#include "platform/CPlatformPaths.h"
#include "platform/fd/UniqueFd.h"

#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <string>

bool CLinuxSystemClock::setSystemTime(std::time_t seconds)
{
    timeval value{};
    value.tv_sec = seconds;
    value.tv_usec = 0;
    const int ret = ::settimeofday(&value, nullptr);
    if (ret != 0) {
        spdlog::error("settimeofday failed: {}", std::strerror(errno));
    }
    return ret == 0;
}

bool CLinuxSystemClock::setRtcTime(const std::tm& utc)
{
    const std::string node = CPlatformPaths::sysPath("/dev/rtc0");
    const UniqueFd fd(::open(node.c_str(), O_RDWR | O_CLOEXEC));
    // With no open device there is nothing to send; past this point UniqueFd closes the descriptor
    // on return.
    if (!fd) {
        spdlog::error("open rtc {}: {}", node, std::strerror(errno));
        return false;
    }
    rtc_time value{};
    // rtc_time counts as std::tm does, months from 0 and years from 1900, so the fields copy
    // unchanged: March 2024 is tm_mon 2 and tm_year 124 in both.
    value.tm_sec = utc.tm_sec;
    value.tm_min = utc.tm_min;
    value.tm_hour = utc.tm_hour;
    value.tm_mday = utc.tm_mday;
    value.tm_mon = utc.tm_mon;
    value.tm_year = utc.tm_year;
    const bool set = ::ioctl(fd.get(), RTC_SET_TIME, &value) == 0;
    if (!set) {
        spdlog::error("ioctl set time {}: {}", node, std::strerror(errno));
    }
    return set;
}
