/*
 * Measures event-loop delay with a one-shot timer that records how far past its due time it fired
 * and then arms itself again. The same timer marks its thread through t_probe, and from then on
 * noteCallback on that thread reports to the marked probe. Both measurements go into m_current
 * under m_mutex, until onTimer or closeWindow puts an empty window in its place. m_timer and m_due
 * are outside that lock, so start and stop must not run beside the timer's callback.
 */
#include "core/libevent/CLoopLagProbe.h"

#include <event2/event.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <ctime>

namespace {
// The probe that watches this thread; set on the loop thread by the probe's own timer, so that
// nothing has to know in advance which thread will run the loop.
thread_local CLoopLagProbe* t_probe = nullptr;

int64_t toMicroseconds(CLoopLagProbe::Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

int64_t threadCpuNs()
{
    // This clock counts the calling thread only, so both readings of a callback have to be taken
    // on the same thread.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
}  // namespace

std::string CLoopLagProbe::SWindow::toString() const
{
    std::string text = fmt::format("{} samples over {} ms, lag p50 {} us, p99 {} us, p99.9 {} us, max {} us",
                                   lag.count(), std::chrono::duration_cast<std::chrono::milliseconds>(length).count(),
                                   lag.percentile(0.50), lag.percentile(0.99), lag.percentile(0.999), lag.max());
    if (longestCallback.empty()) {
        text += ", no callback";
    } else {
        text += fmt::format(", longest callback {} {} us ({} us on a processor)", longestCallback, longestCallbackUs,
                            longestCallbackCpuUs);
    }
    return text;
}

CLoopLagProbe::CLoopLagProbe(Clock::duration period, Clock::duration window) : m_period(period), m_window(window) {}

CLoopLagProbe::~CLoopLagProbe()
{
    stop();
}

void CLoopLagProbe::start(event_base* base)
{
    // Frees the timer of an earlier start, so a second start leaves one timer, not two.
    stop();
    m_timer = evtimer_new(base, timerCallback, this);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_current = SWindow{};
        m_windowStart = Clock::now();
        m_samples = 0;
    }
    arm();
}

void CLoopLagProbe::stop()
{
    if (m_timer != nullptr) {
        event_free(m_timer);
        m_timer = nullptr;
    }
    if (t_probe == this) {
        t_probe = nullptr;
    }
}

void CLoopLagProbe::arm()
{
    // Due time counts from this arming, not from the previous due time, so one long stall is
    // recorded as one late sample instead of a run of them. The default period of 5 ms becomes the
    // timeval {0, 5000}.
    m_due = Clock::now() + m_period;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(m_period).count();
    const timeval delay{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    evtimer_add(m_timer, &delay);
}

void CLoopLagProbe::timerCallback(int, short, void* arg)
{
    // Not through guarded: the probe's own callback is not one of those it names.
    try {
        // An exception must not unwind through libevent's C frames.
        static_cast<CLoopLagProbe*>(arg)->onTimer();
    } catch (const std::exception& error) {
        spdlog::error("loop lag probe: {}", error.what());
    } catch (...) {
        spdlog::error("loop lag probe: unknown exception");
    }
}

void CLoopLagProbe::onTimer()
{
    // Read before the mutex is taken, so that waiting for another thread's current or closeWindow
    // does not count as lag.
    const Clock::time_point now = Clock::now();
    t_probe = this;
    bool windowEnded = false;
    SWindow ended;
    std::function<void(const SWindow&)> sink;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_current.lag.add(toMicroseconds(now - m_due));
        ++m_samples;
        // Checked only when a sample arrives, so a window runs somewhat longer than m_window; the
        // real length is stored with it.
        if (now - m_windowStart >= m_window) {
            m_current.length = now - m_windowStart;
            ended = std::move(m_current);
            // Moving the window out copies the histogram's array and leaves its counts behind;
            // without this reset the next window would start with them.
            m_current = SWindow{};
            m_windowStart = now;
            windowEnded = true;
            sink = m_sink;
        }
    }
    // The sink and the log run after the mutex is released: a sink may call current or
    // closeWindow, which would deadlock on this non-recursive mutex.
    if (windowEnded) {
        if (sink) {
            sink(ended);
        } else {
            spdlog::debug("event loop {}", ended.toString());
        }
    }
    arm();
}

CLoopLagProbe::SWindow CLoopLagProbe::current() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SWindow copy = m_current;
    copy.length = Clock::now() - m_windowStart;
    return copy;
}

// The window goes to the caller only, not to the sink. Restarting m_windowStart also postpones the
// timer's own close by a full window.
CLoopLagProbe::SWindow CLoopLagProbe::closeWindow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = Clock::now();
    SWindow ended = std::move(m_current);
    ended.length = now - m_windowStart;
    m_current = SWindow{};
    m_windowStart = now;
    return ended;
}

uint64_t CLoopLagProbe::samples() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
}

void CLoopLagProbe::setWindow(Clock::duration window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_window = window;
}

void CLoopLagProbe::setWindowSink(std::function<void(const SWindow&)> sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

CLoopLagProbe::SCallbackStart CLoopLagProbe::callbackStart()
{
    return SCallbackStart{Clock::now(), threadCpuNs()};
}

void CLoopLagProbe::noteCallback(const char* area, const char* name, const SCallbackStart& start)
{
    // Null until the probe's timer has first fired on this thread; callbacks that end before that
    // are not recorded.
    if (t_probe != nullptr) {
        t_probe->note(area, name, toMicroseconds(Clock::now() - start.wall), (threadCpuNs() - start.cpuNs) / 1000);
    }
}

bool CLoopLagProbe::watchesThisThread()
{
    return t_probe != nullptr;
}

void CLoopLagProbe::note(const char* area, const char* name, int64_t wallUs, int64_t cpuUs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The empty test lets even a 0 us callback be named; on a tie the earlier one stays. A
    // callback belongs to the window in which it ends, even if it began in the one before.
    if (m_current.longestCallback.empty() || wallUs > m_current.longestCallbackUs) {
        m_current.longestCallback = std::string(area) + " " + name;
        m_current.longestCallbackUs = wallUs;
        m_current.longestCallbackCpuUs = cpuUs;
    }
}
