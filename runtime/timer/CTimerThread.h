#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct event;
struct event_base;

// One registered timer. Times are microseconds since the owning timer thread's start time.
struct _tagSTimerItem {
    int32_t id = 0;
    // Period in microseconds. 64 bits so that periods above 35 minutes do not overflow.
    int64_t interval = 0;
    bool enabled = false;
    // When the timer last fired, or was started or restarted.
    int64_t last = 0;
};

// A timer service with its own thread and its own event loop, ticking at a fixed period. At every
// tick it calls timerEvent(id) for each enabled timer whose period has elapsed, in ascending id
// order, on the timer thread and outside the mutex; timerEvent may therefore start, stop, restart
// and kill timers of its own object. Timer resolution is the tick: a timer fires on the first tick
// at or after its period has elapsed, and counts its next period from that tick.
//
// Timer ids are unique in the process: all timer threads share one counter starting at 1001.
//
// The loop is entered once the first timer is started, so the thread never calls into a subclass
// that is still being constructed. A subclass whose timerEvent uses its own members calls
// exitTimerThread() first in its destructor, so that no tick runs while those members go away.
//
// Destroying the object from its own timerEvent (delete this, or its owner's reset on that thread)
// is safe: the timers still due in that tick are not called, and the thread frees its loop and ends
// by itself without touching the object again.
class CTimerThread {
public:
    explicit CTimerThread(int tickMs);
    virtual ~CTimerThread();
    CTimerThread(const CTimerThread&) = delete;
    CTimerThread& operator=(const CTimerThread&) = delete;

    // Makes the event base, the tick event and the thread (called by the constructor). A later call
    // changes the tick period; after exitTimerThread it makes them again, with the timers kept.
    void initTimer(int tickMs);
    // Registers an enabled timer with the period ms and returns its id (never 0).
    int startTimer(int ms);
    void stopTimer(int id);
    // Sets a new period, counts it from now and enables the timer. An unknown id changes nothing.
    void restartTimer(int id, int ms);
    // Removes the timer; returns 0.
    int killTimer(int id);
    // One tick; called on the timer thread by the tick event.
    void timerCallback();

protected:
    // Names the thread after m_name.
    virtual void preTimerRun();
    // The thread body: runs the event loop until it is broken off, then frees the loop.
    virtual void timerRun();
    virtual void timerEvent(int id) = 0;
    // Microseconds since the start time (monotonic clock). Tests replace the clock here.
    virtual int64_t nowUs() const;

    // Breaks the loop off and waits for the thread to end. Safe to call more than once.
    void exitTimerThread();

    const std::string& name() const { return m_name; }

private:
    // Lives on the timer thread's stack while it runs. When the object is destroyed from its own
    // timerEvent, the loop objects move here and the thread frees them without the object.
    struct SOwnThreadLoop {
        bool objectGone = false;
        event* tickEvent = nullptr;
        event_base* eventBase = nullptr;
    };

    void threadMain();
    void freeLoopLocked();

    mutable std::mutex m_mutex;
    std::thread m_thread;
    event* m_tickEvent = nullptr;
    event_base* m_eventBase = nullptr;
    std::map<int, std::shared_ptr<_tagSTimerItem>> m_timers;
    const std::chrono::steady_clock::time_point m_startTime;
    const std::string m_name = "CTimerThread";

    // The thread waits for the first timer (or for the exit) before it enters the loop.
    std::condition_variable m_armed;
    bool m_hasTimer = false;
    bool m_exiting = false;
    // Set by the timer thread while it runs; read on that thread only when it matters.
    SOwnThreadLoop* m_ownLoop = nullptr;
};
