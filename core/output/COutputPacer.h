#pragma once

#include <chrono>
#include <functional>

// The pauses of an output worker, kept to the length they are given.
//
// A relative sleep lasts its length plus the wake-up latency, and for a
// thread of normal priority plus the kernel's timer slack (50 µs by default):
// with a 100 µs pause after every answer that alone cost a third of the
// answer rate. So each pause here ends at an absolute deadline one pause
// length after the previous pause's deadline: the worker's own work between
// two pauses and a late wake-up come out of the next pause instead of adding
// to it, and a run of pauses keeps its period. A worker that has fallen a
// whole pause behind (it waited for frames, or was not scheduled) starts
// afresh with a full pause from now, so it never makes up for lost time by
// sending back to back.
//
// One pacer belongs to one worker; it is not shared between threads.
class COutputPacer {
public:
    using Clock = std::chrono::steady_clock;
    using NowFunction = std::function<Clock::time_point()>;
    using SleepUntilFunction = std::function<void(Clock::time_point)>;

    // The monotonic clock and an absolute-deadline sleep on it.
    COutputPacer();
    // Tests hand in a clock and a sleep of their own.
    COutputPacer(NowFunction now, SleepUntilFunction sleepUntil);

    // Returns at the end of the pause; the deadline it slept to.
    Clock::time_point pause(std::chrono::microseconds length);

    // For the calling thread: timer slack of 1 ns instead of the default
    // 50 µs, so a pause's sleep ends when its deadline passes.
    static void useFineTimerSlack();

private:
    NowFunction m_now;
    SleepUntilFunction m_sleepUntil;
    Clock::time_point m_lastDeadline{};
};
