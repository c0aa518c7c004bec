#include "runtime/timer/CTimer1s.h"

#include "tests/runtime/thread/TestWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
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

}  // namespace
