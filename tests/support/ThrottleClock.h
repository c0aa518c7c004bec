#pragma once

#include "runtime/log/CLogThrottle.h"

#include <atomic>
#include <chrono>

// While it lives, every log throttle goes by this clock, which moves only when the test moves it,
// so a test can step past a throttle's interval without waiting for it.
class ThrottleClock {
public:
    ThrottleClock()
    {
        CLogThrottle::setClockForTesting([this] { return CLogThrottle::Clock::time_point(m_now.load()); });
    }
    ~ThrottleClock() { CLogThrottle::setClockForTesting(nullptr); }
    ThrottleClock(const ThrottleClock&) = delete;
    ThrottleClock& operator=(const ThrottleClock&) = delete;

    void advance(CLogThrottle::Clock::duration by) { m_now.store(m_now.load() + by); }

private:
    // Far from zero, so that the first line of a throttle is not taken for one at its start.
    std::atomic<CLogThrottle::Clock::duration> m_now{std::chrono::hours(1000)};
};
