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
    // Far past the steady clock, so that lines written before the test by the real clock are long
    // enough ago to be let through again.
    std::atomic<CLogThrottle::Clock::duration> m_now{CLogThrottle::Clock::now().time_since_epoch() +
                                                     std::chrono::hours(24 * 365)};
};
