#include "runtime/timer/CTimerThread.h"

#include "tests/runtime/thread/TestWait.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// Ticks are driven by the test with a clock of its own; the real tick (one hour) never comes.
class ManualTimer : public CTimerThread {
public:
    ManualTimer() : CTimerThread(3600 * 1000) {}
    ~ManualTimer() override { exitTimerThread(); }

    // One tick at the given time (microseconds since the start); returns the ids that fired.
    std::vector<int> tickAt(int64_t us)
    {
        m_now = us;
        fired.clear();
        timerCallback();
        return fired;
    }
    void setNow(int64_t us) { m_now = us; }

    std::vector<int> fired;
    std::function<void(int)> onEvent;

protected:
    int64_t nowUs() const override { return m_now.load(); }
    void timerEvent(int id) override
    {
        fired.push_back(id);
        if (onEvent) {
            onEvent(id);
        }
    }

private:
    std::atomic<int64_t> m_now{0};
};

constexpr int64_t kMs = 1000;

struct TickCase {
    const char* name;
    int periodMs;
    int64_t startUs;
    std::vector<int64_t> ticksUs;
    std::vector<int64_t> firingTicksUs;
};

std::vector<int64_t> everyTick(int64_t periodUs, int count)
{
    std::vector<int64_t> ticks;
    for (int i = 1; i <= count; ++i) {
        ticks.push_back(i * periodUs);
    }
    return ticks;
}

TEST(CTimerThreadTest, TimerFiresOnTheFirstTickAtOrAfterItsPeriod)
{
    const std::vector<TickCase> cases = {
        {"1000 ms on 200 ms ticks", 1000, 0, everyTick(200 * kMs, 11), {1000 * kMs, 2000 * kMs}},
        {"300 ms fires every second tick", 300, 0, everyTick(200 * kMs, 7), {400 * kMs, 800 * kMs, 1200 * kMs}},
        {"started between ticks", 1000, 50 * kMs, everyTick(200 * kMs, 11), {1200 * kMs, 2200 * kMs}},
        {"period equal to the tick", 200, 0, everyTick(200 * kMs, 3), {200 * kMs, 400 * kMs, 600 * kMs}},
        // A tick that comes a little early by the clock waits for the next one, and the next period
        // counts from the tick that fired.
        {"early tick",
         1000,
         0,
         {800 * kMs, 1000 * kMs - 1, 1200 * kMs, 2200 * kMs - 1, 2200 * kMs + 1},
         {1200 * kMs, 2200 * kMs + 1}},
    };
    for (const TickCase& c : cases) {
        ManualTimer timer;
        timer.setNow(c.startUs);
        const int id = timer.startTimer(c.periodMs);
        std::vector<int64_t> firing;
        for (int64_t t : c.ticksUs) {
            if (timer.tickAt(t) == std::vector<int>{id}) {
                firing.push_back(t);
            }
        }
        EXPECT_EQ(firing, c.firingTicksUs) << c.name;
    }
}

TEST(CTimerThreadTest, StopRestartAndKill)
{
    ManualTimer timer;
    const int id = timer.startTimer(1000);
    timer.stopTimer(id);
    EXPECT_TRUE(timer.tickAt(1000 * kMs).empty());

    // Restarting a stopped timer enables it and counts the new period from the call.
    timer.setNow(1100 * kMs);
    timer.restartTimer(id, 300);
    EXPECT_TRUE(timer.tickAt(1200 * kMs).empty());
    EXPECT_EQ(timer.tickAt(1400 * kMs), std::vector<int>{id});

    // Unknown ids change nothing.
    timer.stopTimer(id + 100000);
    timer.restartTimer(id + 100000, 1);
    EXPECT_EQ(timer.killTimer(id + 100000), 0);
    EXPECT_EQ(timer.tickAt(1700 * kMs), std::vector<int>{id});

    EXPECT_EQ(timer.killTimer(id), 0);
    EXPECT_TRUE(timer.tickAt(5000 * kMs).empty());
}

TEST(CTimerThreadTest, DueTimersRunInIdOrderAndMayChangeTimersFromTheirEvent)
{
    ManualTimer timer;
    const int first = timer.startTimer(100);
    const int second = timer.startTimer(100);
    ASSERT_LT(first, second);
    int added = 0;
    timer.onEvent = [&](int id) {
        if (id == first) {
            // One-shot: a timer event may kill its own timer and start others (the mutex is free).
            timer.killTimer(first);
            added = timer.startTimer(100);
        }
    };
    EXPECT_EQ(timer.tickAt(100 * kMs), (std::vector<int>{first, second}));
    timer.onEvent = nullptr;
    EXPECT_EQ(timer.tickAt(200 * kMs), (std::vector<int>{second, added}));
}

TEST(CTimerThreadTest, IdsAreUniqueAcrossTimerThreadsAndThreads)
{
    ManualTimer one;
    ManualTimer two;
    const int a = one.startTimer(10);
    const int b = two.startTimer(10);
    EXPECT_EQ(b, a + 1);

    std::vector<std::vector<int>> ids(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            ManualTimer& target = t % 2 == 0 ? one : two;
            for (int i = 0; i < 50; ++i) {
                ids[t].push_back(target.startTimer(10));
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::set<int> all;
    for (const auto& list : ids) {
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(all.size(), 200u);
    EXPECT_EQ(all.count(0), 0u);
}

TEST(CTimerThreadDeathTest, FirstIdOfTheProcessIs1001)
{
    // A fresh process, so that no other test has taken ids yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ManualTimer one;
            ManualTimer two;
            const int first = one.startTimer(10);
            const int second = two.startTimer(10);
            std::_Exit(first == 1001 && second == 1002 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A timer thread on its real event loop.
class LoopTimer : public CTimerThread {
public:
    explicit LoopTimer(int tickMs) : CTimerThread(tickMs) {}
    ~LoopTimer() override { exitTimerThread(); }

    testwait::Counter events;
    std::string threadName() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threadName;
    }
    std::thread::id threadId() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threadId;
    }

protected:
    void timerEvent(int) override
    {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_threadName = name;
            m_threadId = std::this_thread::get_id();
        }
        events.add();
    }

private:
    mutable std::mutex m_mutex;
    std::string m_threadName;
    std::thread::id m_threadId;
};

TEST(CTimerThreadTest, TheLoopTicksOnItsOwnNamedThread)
{
    LoopTimer timer(10);
    timer.startTimer(10);
    ASSERT_TRUE(timer.events.waitAtLeast(3));
    EXPECT_EQ(timer.threadName(), "CTimerThread");
    EXPECT_NE(timer.threadId(), std::this_thread::get_id());
}

TEST(CTimerThreadTest, DestructionEndsTheThreadInEveryPhase)
{
    // Never armed, armed just before destruction (the loop may not be entered yet), and running.
    for (int i = 0; i < 20; ++i) {
        {
            LoopTimer idle(10);
        }
        {
            LoopTimer justArmed(10);
            justArmed.startTimer(10);
        }
    }
    LoopTimer running(10);
    running.startTimer(10);
    ASSERT_TRUE(running.events.waitAtLeast(1));
}

// Destroys itself from its first timer's event and wipes its storage, so that any later use of the
// object by the timer thread (the second timer due in the same tick, the loop's clean-up) crashes.
class SelfDestroyingTimer : public CTimerThread {
public:
    SelfDestroyingTimer(unsigned char* storage, size_t size, testwait::Gate& destroyed)
        : CTimerThread(10), m_storage(storage), m_size(size), m_destroyed(destroyed)
    {
    }
    ~SelfDestroyingTimer() override { exitTimerThread(); }

    std::atomic<int> first{0};

protected:
    void timerEvent(int id) override
    {
        // Destroyed at thread exit, after the thread is done with everything else.
        thread_local ThreadExitSignal exitSignal;
        if (id != first) {
            return;
        }
        unsigned char* storage = m_storage;
        const size_t size = m_size;
        testwait::Gate& destroyed = m_destroyed;
        this->~SelfDestroyingTimer();
        std::memset(storage, 0, size);
        destroyed.open();
    }

public:
    struct ThreadExitSignal {
        ~ThreadExitSignal() { threadEnded().open(); }
    };
    static testwait::Gate& threadEnded()
    {
        static testwait::Gate gate;
        return gate;
    }

private:
    unsigned char* m_storage;
    size_t m_size;
    testwait::Gate& m_destroyed;
};

TEST(CTimerThreadTest, DestroyedFromItsOwnTimerEventTheThreadEndsWithoutTouchingIt)
{
    struct alignas(SelfDestroyingTimer) Storage {
        unsigned char bytes[sizeof(SelfDestroyingTimer)];
    };
    auto storage = std::make_unique<Storage>();
    testwait::Gate destroyed;
    auto* timer = new (storage->bytes) SelfDestroyingTimer(storage->bytes, sizeof(storage->bytes), destroyed);
    // Period 0: both timers are due at every tick, the second after the one that destroys.
    const int first = timer->startTimer(0);
    timer->startTimer(0);
    timer->first = first;

    ASSERT_TRUE(destroyed.wait());
    ASSERT_TRUE(SelfDestroyingTimer::threadEnded().wait());
}

}  // namespace
