#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

// Keeps a log line that outside traffic can trigger at will to one per
// interval: the others are counted and the count goes with the next line
// that is written.
class CLogThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit CLogThrottle(Clock::duration interval = std::chrono::seconds(1)) : m_interval(interval) {}

    // True when the line may be written now; `suppressed` then holds how many
    // were held back since the last written one.
    bool admit(Clock::time_point now, uint64_t& suppressed)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_written && now - m_last < m_interval) {
            ++m_suppressed;
            return false;
        }
        m_written = true;
        m_last = now;
        suppressed = m_suppressed;
        m_suppressed = 0;
        return true;
    }

private:
    const Clock::duration m_interval;
    std::mutex m_mutex;
    bool m_written = false;
    Clock::time_point m_last{};
    uint64_t m_suppressed = 0;
};
