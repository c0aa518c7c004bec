#include "runtime/thread/ObjectObserver.h"

#include "tests/runtime/thread/TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

class INotify {
public:
    virtual ~INotify() = default;
    virtual void onNotify() = 0;
};

struct Receiver : INotify {
    Receiver(std::string name, std::vector<std::string>& journal) : name(std::move(name)), journal(journal) {}
    void onNotify() override
    {
        journal.push_back(name);
        if (action) {
            action();
        }
    }
    std::string name;
    std::vector<std::string>& journal;
    std::function<void()> action;
};

class ObjectObserverTest : public ::testing::Test {
protected:
    std::vector<std::string> notify()
    {
        journal.clear();
        list.notifyReceivers([](INotify* r) { r->onNotify(); });
        return journal;
    }

    using Names = std::vector<std::string>;
    std::vector<std::string> journal;
    ObjectObserver<INotify> list;
    Receiver a{"a", journal}, b{"b", journal}, c{"c", journal};
};

TEST_F(ObjectObserverTest, SmallerPriorityFirstThenOrderOfAttachment)
{
    list.AttachReceiver(&a, ExecutionPriority_Normal);
    list.AttachReceiver(&b, ExecutionPriority_High);
    list.AttachReceiver(&c, ExecutionPriority_Normal);
    EXPECT_EQ(notify(), (Names{"b", "a", "c"}));

    // Priorities compare as signed integers.
    Receiver first{"first", journal};
    list.AttachReceiver(&first, static_cast<ExecutionPriority>(-1));
    EXPECT_EQ(notify(), (Names{"first", "b", "a", "c"}));
}

TEST_F(ObjectObserverTest, AttachingTwiceKeepsTheFirstEntry)
{
    list.AttachReceiver(&a, ExecutionPriority_Normal);
    list.AttachReceiver(&b, ExecutionPriority_Normal);
    list.AttachReceiver(&a, ExecutionPriority_High);
    EXPECT_EQ(notify(), (Names{"a", "b"}));
    auto receivers = list.copyReceivers();
    ASSERT_EQ(receivers.size(), 2u);
    EXPECT_EQ(receivers.begin()->first, ExecutionPriority_Normal);
}

TEST_F(ObjectObserverTest, DetachRemovesOnlyThatReceiverAndNullEntriesAreSkipped)
{
    list.AttachReceiver(&a, ExecutionPriority_Normal);
    list.AttachReceiver(nullptr, ExecutionPriority_Normal);
    list.AttachReceiver(&b, ExecutionPriority_Normal);
    list.DetachReceiver(&c);  // absent: nothing changes
    EXPECT_EQ(notify(), (Names{"a", "b"}));
    list.DetachReceiver(&a);
    EXPECT_EQ(notify(), (Names{"b"}));
    EXPECT_EQ(list.copyReceivers().size(), 2u);  // b and the null entry
}

// A receiver detached during a notification may be about to be destroyed (its owner detaches it
// from another receiver's call): it is not called again, not even later in that notification. One
// attached during a notification is called from the next.
TEST_F(ObjectObserverTest, DuringANotificationADetachedReceiverIsSkippedAndAnAttachedOneWaits)
{
    list.AttachReceiver(&a, ExecutionPriority_High);
    list.AttachReceiver(&b, ExecutionPriority_Normal);
    a.action = [&] {
        list.DetachReceiver(&b);
        list.DetachReceiver(&a);  // itself, from inside its own call: returns at once
        list.AttachReceiver(&c, ExecutionPriority_Normal);
    };
    EXPECT_EQ(notify(), (Names{"a"}));
    EXPECT_EQ(notify(), (Names{"c"}));
}

TEST_F(ObjectObserverTest, DetachFromAnotherThreadWaitsForTheRunningNotification)
{
    // a holds the notification; b must not be called once its owner believes it detached.
    testwait::Gate release;
    testwait::Counter inA;
    std::atomic<bool> bGone{false};
    std::atomic<bool> bCalledAfterDetach{false};
    a.action = [&] {
        inA.add();
        release.wait();
    };
    b.action = [&] { bCalledAfterDetach = bGone.load(); };
    list.AttachReceiver(&a, ExecutionPriority_High);
    list.AttachReceiver(&b, ExecutionPriority_Normal);

    std::thread notifier([&] { list.notifyReceivers([](INotify* r) { r->onNotify(); }); });
    ASSERT_TRUE(inA.waitAtLeast(1));
    testwait::Counter aboutToDetach;
    std::thread owner([&] {
        aboutToDetach.add();
        list.DetachReceiver(&b);
        bGone = true;
    });
    ASSERT_TRUE(aboutToDetach.waitAtLeast(1));
    release.open();
    notifier.join();
    owner.join();
    EXPECT_FALSE(bCalledAfterDetach);
    EXPECT_TRUE(bGone);
}

}  // namespace
