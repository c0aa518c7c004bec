#include "runtime/timer/CTimer1s.h"

#include "tests/runtime/thread/TestWait.h"
#include "tests/support/SanitizerSlowdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

class Journal {
public:
    void add(const std::string& name)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_names.push_back(name);
        }
        count.add();
    }
    std::vector<std::string> names() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_names;
    }
    testwait::Counter count;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_names;
};

class Receiver : public ITimer1SEvent {
public:
    Receiver(std::string name, Journal& journal) : m_name(std::move(name)), m_journal(journal) {}
    void Timer1SEvent() override { m_journal.add(m_name); }

private:
    std::string m_name;
    Journal& m_journal;
};

class Failing : public ITimer1SEvent {
public:
    void Timer1SEvent() override { throw std::runtime_error("receiver failed"); }
};

TEST(CTimer1sTest, StartedTimerCallsTheReceiversOnceASecondInPriorityOrder)
{
    Journal journal;
    Receiver normal("normal", journal);
    Receiver high("high", journal);
    Failing failing;
    CTimer1s* timer = CTimer1s::getInstance();
    timer->AttachReceiver(&failing, ExecutionPriority_High);
    timer->AttachReceiver(&normal, ExecutionPriority_Normal);
    timer->AttachReceiver(&high, ExecutionPriority_High);

    timer->StartTimer();
    ASSERT_TRUE(journal.count.waitAtLeast(2));
    timer->DetachReceiver(&failing);
    timer->DetachReceiver(&normal);
    timer->DetachReceiver(&high);
    // Detached: no call is running any more and none comes, so the journal is stable.
    const std::vector<std::string> names = journal.names();
    // Every tick calls high, then normal; a failing receiver costs the others nothing.
    ASSERT_GE(names.size(), 2u);
    ASSERT_EQ(names.size() % 2, 0u);
    for (size_t i = 0; i < names.size(); i += 2) {
        EXPECT_EQ(names[i], "high");
        EXPECT_EQ(names[i + 1], "normal");
    }
    timer->StopTimerThread();
}

// The event loop stops the tick when it ends (a program's stop, or a test's in-process loop) and
// starts it again when it runs again.
TEST(CTimer1sTest, AStoppedTickCallsNoMoreAndStartsAgain)
{
    Journal journal;
    Receiver receiver("receiver", journal);
    CTimer1s* timer = CTimer1s::getInstance();
    timer->AttachReceiver(&receiver, ExecutionPriority_Normal);
    timer->StartTimer();
    ASSERT_TRUE(journal.count.waitAtLeast(1));

    timer->StopTimerThread();
    const int stopped = journal.count.value();
    EXPECT_FALSE(journal.count.waitAtLeast(stopped + 1, std::chrono::milliseconds(1500)));

    timer->StartTimer();
    EXPECT_TRUE(journal.count.waitAtLeast(stopped + 2));
    timer->DetachReceiver(&receiver);
    timer->StopTimerThread();
}

// A receiver with a short life: its destructor leaves the tick first, then marks it gone, so a call
// that reaches it afterwards is seen (the object itself outlives the test's checks).
class ShortLived : public ITimer1SEvent {
public:
    explicit ShortLived(std::function<void()> onTick = {}) : m_onTick(std::move(onTick)) {}
    void leave()
    {
        CTimer1s::getInstance()->DetachReceiver(this);
        gone = true;
    }
    void Timer1SEvent() override
    {
        if (gone) {
            calledAfterLeaving = true;
        }
        calls.add();
        if (m_onTick) {
            m_onTick();
        }
    }
    std::atomic<bool> gone{false};
    std::atomic<bool> calledAfterLeaving{false};
    testwait::Counter calls;

private:
    std::function<void()> m_onTick;
};

// Receivers come and go while the tick runs: whoever makes one leave (its owner on another thread,
// another receiver on the timer's own thread, the receiver itself in its call), the tick never calls
// it once its leaving has returned, and leaving waits for a call of it that is running elsewhere.
TEST(CTimer1sTest, AReceiverThatLeftIsNeverCalledAgainWhoeverMadeItLeave)
{
    CTimer1s* timer = CTimer1s::getInstance();
    timer->StartTimer();

    // Made to leave by another receiver's call in the same tick (its owner dies there): the tick's
    // list was taken before, and must not call it any more.
    {
        ShortLived victim;
        ShortLived killer([&victim] {
            if (!victim.gone) {
                victim.leave();
            }
        });
        timer->AttachReceiver(&victim, ExecutionPriority_Normal);
        timer->AttachReceiver(&killer, ExecutionPriority_High);
        ASSERT_TRUE(killer.calls.waitAtLeast(2, sanitizer::stretched(std::chrono::milliseconds(10000))));
        timer->DetachReceiver(&killer);
        EXPECT_TRUE(victim.gone);
        EXPECT_FALSE(victim.calledAfterLeaving);
    }

    // Made to leave from another thread while the tick is inside its call: leaving returns only after
    // that call has ended.
    {
        testwait::Gate release;
        std::atomic<bool> callEnded{false};
        std::atomic<bool> endedBeforeLeft{false};
        auto receiver = std::make_unique<ShortLived>([&] {
            release.wait();
            callEnded = true;
        });
        ShortLived* raw = receiver.get();
        timer->AttachReceiver(raw, ExecutionPriority_Normal);
        ASSERT_TRUE(raw->calls.waitAtLeast(1, sanitizer::stretched(std::chrono::milliseconds(10000))));
        std::thread owner([&] {
            raw->leave();
            endedBeforeLeft = callEnded.load();
        });
        // The owner is now waiting on the running call (or will, as soon as it runs).
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.open();
        owner.join();
        EXPECT_TRUE(endedBeforeLeft);
        receiver.reset();
    }

    // Leaving from inside its own call: no wait for itself, no further call.
    {
        std::unique_ptr<ShortLived> self;
        self = std::make_unique<ShortLived>([&self] { self->leave(); });
        timer->AttachReceiver(self.get(), ExecutionPriority_Normal);
        ASSERT_TRUE(self->calls.waitAtLeast(1, sanitizer::stretched(std::chrono::milliseconds(10000))));
        // Two more ticks' time: a call after the first would show.
        EXPECT_FALSE(self->calls.waitAtLeast(2, std::chrono::milliseconds(2200)));
        EXPECT_TRUE(self->gone);
        EXPECT_FALSE(self->calledAfterLeaving);
    }
    timer->StopTimerThread();
}

}  // namespace
