#pragma once

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

// Keeps a log line that outside traffic can trigger at will, or that a
// periodic path repeats while a condition lasts, to one per interval: the
// others are counted and the count goes with the next line that is written.
class CLogThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // For a line that a timer or a polling loop repeats: the first one shows
    // the condition, one a minute shows that it lasts.
    static constexpr Clock::duration kPeriodic = std::chrono::minutes(1);
    // For a condition that lasts as long as the process: a device node or a
    // program the machine does not have is said once, at its first line.
    static constexpr Clock::duration kOnce = Clock::duration::max();
    // Texts that log() keeps apart; past it, those not written for an
    // interval are forgotten first (their next line is written at once).
    static constexpr std::size_t kMaxTexts = 256;

    explicit CLogThrottle(Clock::duration interval = std::chrono::seconds(1)) : m_interval(interval) {}

    // One line of any text: true when it may be written now; `suppressed`
    // then holds how many were held back since the last written one.
    bool admit(Clock::time_point now, uint64_t& suppressed)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return admitLocked(m_any, now, suppressed);
    }

    // The same for one text: each text has its own interval, so that one
    // repeated line never holds back another.
    bool admit(const std::string& text, Clock::time_point now, uint64_t& suppressed)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_texts.size() >= kMaxTexts && m_texts.find(text) == m_texts.end()) {
            forgetOldest(now);
        }
        return admitLocked(m_texts[text], now, suppressed);
    }

    // Writes the line at `level` unless the same text was written less than
    // an interval ago. The text stays as given; after lines were held back,
    // their count follows it on the same line (before a closing newline).
    template <typename... Args>
    void log(spdlog::level::level_enum level, spdlog::format_string_t<Args...> format, Args&&... args)
    {
        if (!spdlog::should_log(level)) {
            return;
        }
        std::string text = fmt::format(format, std::forward<Args>(args)...);
        const std::string key = text;
        write(key, level, std::move(text));
    }

    // The same for a line whose figures change every time: `key` stands for
    // its text, so that all its lines share one interval.
    void write(const std::string& key, spdlog::level::level_enum level, std::string text)
    {
        if (!spdlog::should_log(level)) {
            return;
        }
        uint64_t heldBack = 0;
        if (admit(key, now(), heldBack)) {
            spdlog::log(level, "{}", withCount(std::move(text), heldBack));
        }
    }

    // The time every throttle goes by: the steady clock unless a test set another.
    static Clock::time_point now()
    {
        std::function<Clock::time_point()> clock;
        {
            std::lock_guard<std::mutex> lock(clockMutex());
            clock = testClock();
        }
        return clock ? clock() : Clock::now();
    }

    // Test seam: throttles read `clock` from now on; an empty function restores the steady clock.
    static void setClockForTesting(std::function<Clock::time_point()> clock)
    {
        std::lock_guard<std::mutex> lock(clockMutex());
        testClock() = std::move(clock);
    }

    // `text` with the count of lines held back before its closing newline, if any.
    static std::string withCount(std::string text, uint64_t heldBack)
    {
        if (heldBack != 0) {
            const std::size_t at = !text.empty() && text.back() == '\n' ? text.size() - 1 : text.size();
            text.insert(at, fmt::format(" ({} like lines held back)", heldBack));
        }
        return text;
    }

private:
    struct SLine {
        bool written = false;
        Clock::time_point last{};
        uint64_t suppressed = 0;
    };

    bool admitLocked(SLine& line, Clock::time_point now, uint64_t& suppressed)
    {
        if (line.written && now - line.last < m_interval) {
            ++line.suppressed;
            return false;
        }
        line.written = true;
        line.last = now;
        suppressed = line.suppressed;
        line.suppressed = 0;
        return true;
    }

    void forgetOldest(Clock::time_point now)
    {
        auto oldest = m_texts.end();
        for (auto it = m_texts.begin(); it != m_texts.end();) {
            if (now - it->second.last >= m_interval) {
                it = m_texts.erase(it);
                continue;
            }
            if (oldest == m_texts.end() || it->second.last < oldest->second.last) {
                oldest = it;
            }
            ++it;
        }
        if (m_texts.size() >= kMaxTexts && oldest != m_texts.end()) {
            m_texts.erase(oldest);
        }
    }

    static std::mutex& clockMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::function<Clock::time_point()>& testClock()
    {
        static std::function<Clock::time_point()> clock;
        return clock;
    }

    const Clock::duration m_interval;
    std::mutex m_mutex;
    SLine m_any;
    std::map<std::string, SLine> m_texts;
};
