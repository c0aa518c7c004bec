/*
 * Sleeps an output worker to absolute deadlines, with the clock and the sleep held as replaceable
 * functions.
 */
#include "core/output/COutputPacer.h"

#include <spdlog/spdlog.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {
void sleepUntilMonotonic(COutputPacer::Clock::time_point deadline)
{
    // steady_clock is CLOCK_MONOTONIC on Linux.
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
    timespec until{};
    // For example, 1,500,000,000 ns becomes 1 s and 500,000,000 ns, which keeps tv_nsec below one
    // second.
    until.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1000000000);
    until.tv_nsec = static_cast<long>(sinceEpoch.count() % 1000000000);
    // A signal only interrupts the sleep; the deadline stays where it was.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
}  // namespace

COutputPacer::COutputPacer() : COutputPacer([] { return Clock::now(); }, sleepUntilMonotonic) {}

COutputPacer::COutputPacer(NowFunction now, SleepUntilFunction sleepUntil)
    : m_now(std::move(now)), m_sleepUntil(std::move(sleepUntil))
{
}

COutputPacer::Clock::time_point COutputPacer::pause(std::chrono::microseconds length)
{
    const Clock::time_point now = m_now();
    // With the last deadline at 1000 µs and a length of 100 µs, a call at 1030 sleeps until 1100.
    // A call at 1100 or later starts afresh, so 1250 gives 1350.
    Clock::time_point deadline = m_lastDeadline + length;
    if (deadline <= now) {
        deadline = now + length;
    }
    m_sleepUntil(deadline);
    // Stores the deadline, not the wake-up time, so lateness does not accumulate.
    m_lastDeadline = deadline;
    return deadline;
}

void COutputPacer::useFineTimerSlack()
{
    if (prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) != 0) {
        spdlog::warn("COutputPacer timer slack unchanged: {}", std::strerror(errno));
    }
}
