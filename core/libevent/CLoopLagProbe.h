#pragma once

#include "core/libevent/CLoopLagHistogram.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

struct event;
struct event_base;

// Watches the event-loop thread: a timer on the loop measures how late it fires, and every
// callback run through libeventGuard::guarded on that thread is timed, so that a window of the
// loop's life says how long hosts waited for it and which callback held it longest. The loop
// closes a window once a minute and logs it at debug.
class CLoopLagProbe {
public:
    using Clock = std::chrono::steady_clock;

    struct SWindow {
        CLoopLagHistogram lag;  // how late the probe's timer fired, microseconds
        Clock::duration length{};
        std::string longestCallback;  // empty when no named callback ran
        int64_t longestCallbackUs = 0;
        // Of that time, how long the loop thread ran on a processor: far less than the whole
        // means it waited (for a lock, a file, or a processor other threads held), not worked.
        int64_t longestCallbackCpuUs = 0;

        // "<samples> samples, p50 <n> us, p99 ..., longest callback <name> <n> us"
        std::string toString() const;
    };

    static constexpr std::chrono::milliseconds kDefaultPeriod{5};
    static constexpr std::chrono::seconds kDefaultWindow{60};

    explicit CLoopLagProbe(Clock::duration period = kDefaultPeriod, Clock::duration window = kDefaultWindow);
    ~CLoopLagProbe();
    CLoopLagProbe(const CLoopLagProbe&) = delete;
    CLoopLagProbe& operator=(const CLoopLagProbe&) = delete;

    // Any thread: the length of the windows from the one being filled on.
    void setWindow(Clock::duration window);
    // Arms the timer on `base`; the loop thread is the one that runs it.
    void start(event_base* base);
    // On the loop thread, or once the loop no longer runs.
    void stop();

    // Any thread: a copy of the window being filled.
    SWindow current() const;
    // Any thread: ends the window being filled and answers it; the next one starts empty.
    SWindow closeWindow();
    // Samples the timer has taken since start (the loop thread is known from the first one on).
    uint64_t samples() const;

    // Called with every closed window on the loop thread, in place of the debug line (a benchmark
    // or a test reads windows so).
    void setWindowSink(std::function<void(const SWindow&)> sink);

    struct SCallbackStart {
        Clock::time_point wall;
        int64_t cpuNs = 0;
    };
    // Loop thread: when a callback begins, and when it ends, what it took. Called by
    // libeventGuard::guarded.
    static SCallbackStart callbackStart();
    static void noteCallback(const char* area, const char* name, const SCallbackStart& start);
    // Whether the calling thread is watched by a probe (callbacks on other threads are not timed).
    static bool watchesThisThread();

private:
    static void timerCallback(int fd, short events, void* arg);
    void onTimer();
    void arm();
    void note(const char* area, const char* name, int64_t wallUs, int64_t cpuUs);

    const Clock::duration m_period;
    Clock::duration m_window;
    event* m_timer = nullptr;
    Clock::time_point m_due{};

    mutable std::mutex m_mutex;
    SWindow m_current;
    Clock::time_point m_windowStart{};
    uint64_t m_samples = 0;
    std::function<void(const SWindow&)> m_sink;
};
