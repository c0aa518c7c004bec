#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// The monotonic time of the analysis: when the check thread's next pass is due and when a filter
// last raised an alarm. The program uses the steady clock; tests move a clock of their own by hand,
// so that passes ten seconds apart and alarm intervals of minutes take no real time.
class AnalyzeClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~AnalyzeClock() = default;

    virtual time_point now() { return std::chrono::steady_clock::now(); }

    // Waits on `condition` (with `lock` held) until `deadline` or until `done()` holds.
    // True when `done()` holds.
    virtual bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, time_point deadline,
                           const std::function<bool()>& done)
    {
        return condition.wait_until(lock, deadline, done);
    }

    // The steady clock, shared by everything that is given no other clock.
    static AnalyzeClock& steady()
    {
        static AnalyzeClock clock;
        return clock;
    }
};
