/*
 * Exercises publish and subscribe by topic and payload type. Subscribers register a priority, an
 * owner key and a callback; publish queues a copy for the payload type's delivery thread, while
 * publish_sync calls back on the publishing thread with the publisher's own object. Recorder
 * collects calls from either thread and lets a test wait for them, and Gate holds the delivery
 * thread inside a callback so that a test can act while other deliveries are queued. Subscriptions
 * outlive a test body unless removed, so they must go before the locals and fixture members their
 * callbacks use.
 */
#include "runtime/message/SelfMessager.h"

#include "runtime/message/SGroupFadeStart.h"
#include "runtime/message/Upgarede.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {
// Limits the waits in Recorder and Gate, so that a delivery that does not come fails a test
// instead of hanging it.
constexpr auto kBound = std::chrono::seconds(10);

// What the subscribers saw, in call order, with a bounded wait for a count.
class Recorder {
public:
    void add(std::string entry)
    {
        {
            std::lock_guard lock(m_mutex);
            m_entries.push_back(std::move(entry));
        }
        m_changed.notify_all();
    }
    // Returns true as soon as at least count entries are stored, false after kBound. The count
    // runs from construction, since nothing removes entries: a test that has seen 7 calls and
    // expects 7 more waits for 14.
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [&] { return m_entries.size() >= count; });
    }
    std::vector<std::string> entries()
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
};

// Holds a delivery thread inside a callback until released.
class Gate {
public:
    // Reports the entry before blocking; the wait gives up the mutex, which lets waitEntered and
    // open take it. The result of the wait is ignored, so a callback whose gate is not opened goes
    // on after kBound.
    void enterAndWait()
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, kBound, [&] { return m_open; });
    }
    bool waitEntered()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [&] { return m_entered; });
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Both flags go from false to true and stay there. A gate therefore serves once, and an open
    // that comes before the callback starts waiting is not lost.
    bool m_entered = false;
    bool m_open = false;
};

// Registries are process-wide: every test uses topics of its own and removes
// its subscriptions (by owner) at the end.
template <class T>
SMsgObj<T> subscription(SMsgObjPriority priority, void* owner, std::function<void(T&)> callback)
{
    // Callers must name T: a lambda does not let the compiler deduce it from the std::function
    // parameter.
    return SMsgObj<T>{priority, owner, std::move(callback)};
}

// Removes an owner's subscriptions when a test body ends, also after a failed
// assertion, so that no queued delivery reaches the body's destroyed locals.
// Declared after the locals that the callbacks use.
template <class T>
class ScopedSubscriptions {
public:
    // The count must match the number of subscriptions made for the owner, because one unSubscribe
    // removes one of them.
    ScopedSubscriptions(std::string topic, void* owner, int count)
        : m_topic(std::move(topic)), m_owner(owner), m_count(count)
    {
    }
    ~ScopedSubscriptions()
    {
        // A round that finds nothing left does no harm, so a subscription that the test already
        // removed may still be counted.
        for (int i = 0; i < m_count; ++i) {
            SelfMessager::unSubscribe<T>(m_topic, SMsgObj<T>{{}, m_owner, {}});
        }
    }

private:
    std::string m_topic;
    void* m_owner;
    int m_count;
};

// Tests that publish this type asynchronously share its one delivery thread, so a callback held by
// a Gate also holds back deliveries on other SText topics.
struct SText {
    std::string text;
};
struct SNumber {
    int value = 0;
};
}  // namespace

TEST(SMsgObjPriorityTest, OrdersByMajorThenMinorWithDefaultTwoTwo)
{
    EXPECT_EQ(SMsgObjPriority{}, (SMsgObjPriority{2, 2}));
    EXPECT_LT((SMsgObjPriority{1, 9}), (SMsgObjPriority{2, 0}));
    EXPECT_LT((SMsgObjPriority{1, 1}), (SMsgObjPriority{1, 2}));
    EXPECT_FALSE((SMsgObjPriority{2, 2}) < (SMsgObjPriority{2, 2}));
    EXPECT_LT((SMsgObjPriority{-1, 0}), (SMsgObjPriority{0, -5}));
}

class SelfMessagerTest : public ::testing::Test {
protected:
    // Runs after the test body's locals are gone but before the fixture's members are destroyed.
    // The callbacks made by subscribeText capture this and write to m_seen, so they must be
    // removed here.
    void TearDown() override
    {
        for (const auto& [topic, owner] : m_text) {
            SelfMessager::unSubscribe<SText>(topic, SMsgObj<SText>{{}, owner, {}});
        }
    }

    // Subscribes SText on the topic; the callback records "<name>:<text>".
    void subscribeText(const std::string& topic, SMsgObjPriority priority, const char* name)
    {
        // The address of the name is the owner key, so different names are different owners. The
        // const is cast away to fit void*, and nothing here writes through it.
        void* owner = const_cast<char*>(name);
        SelfMessager::subcribeObj<SText>(topic, subscription<SText>(priority, owner, [this, name](SText& m) {
                                             m_seen.add(std::string(name) + ":" + m.text);
                                         }));
        m_text.emplace_back(topic, owner);
    }

    Recorder m_seen;
    std::vector<std::pair<std::string, void*>> m_text;
};

TEST_F(SelfMessagerTest, CallsSmallerPrioritiesFirstThenSubscriptionOrder)
{
    // The subscribers of "board_hot_plug": layers and output ports, presets,
    // the {2, 2} group, then the device model and the active upload last.
    const std::string topic = "test_priority_order";
    // Subscribed out of priority order, so position matters between equals alone: fpgaFrame
    // precedes basicData at {2, 2}, layer precedes outPort at {1, 1}, and deviceModel precedes
    // activeUpload at {255, 255}.
    subscribeText(topic, {255, 255}, "deviceModel");
    subscribeText(topic, {2, 2}, "fpgaFrame");
    subscribeText(topic, {1, 2}, "preset");
    subscribeText(topic, {1, 1}, "layer");
    subscribeText(topic, {2, 2}, "basicData");
    subscribeText(topic, {1, 1}, "outPort");
    subscribeText(topic, {255, 255}, "activeUpload");
    const std::vector<std::string> expected = {"layer:s",     "outPort:s",     "preset:s",      "fpgaFrame:s",
                                               "basicData:s", "deviceModel:s", "activeUpload:s"};

    SText sync{"s"};
    SelfMessager::publish_sync(topic, sync);
    EXPECT_THAT(m_seen.entries(), ElementsAreArray(expected));

    SelfMessager::publish(topic, SText{"s"});
    // The synchronous pass left 7 entries, so the queued one is complete at 14. The comparison
    // below starts at index 7.
    ASSERT_TRUE(m_seen.waitFor(2 * expected.size()));
    const auto all = m_seen.entries();
    EXPECT_THAT(std::vector<std::string>(all.begin() + expected.size(), all.end()), ElementsAreArray(expected));
}

TEST_F(SelfMessagerTest, PublishSyncRunsOnTheCallerAndSharesThePublishersObject)
{
    int owner = 0;
    // Needs no lock, because publish_sync calls back on this thread.
    std::vector<std::thread::id> threads;
    SelfMessager::subcribeObj<Message::Upgarede::MsgData>(
        Message::Upgarede::UPGRADE_KEY,
        subscription<Message::Upgarede::MsgData>({2, 2}, &owner, [&](Message::Upgarede::MsgData& m) {
            threads.push_back(std::this_thread::get_id());
            m.state *= 10;
        }));
    SelfMessager::subcribeObj<Message::Upgarede::MsgData>(
        Message::Upgarede::UPGRADE_KEY,
        subscription<Message::Upgarede::MsgData>({3, 0}, &owner, [&](Message::Upgarede::MsgData& m) {
            threads.push_back(std::this_thread::get_id());
            m.state += 1;  // sees the change of the subscriber before it
        }));

    auto cleanup =
        std::make_unique<ScopedSubscriptions<Message::Upgarede::MsgData>>(Message::Upgarede::UPGRADE_KEY, &owner, 2);
    Message::Upgarede::MsgData data{2};
    SelfMessager::publish_sync(Message::Upgarede::UPGRADE_KEY, data);
    // 2 * 10 + 1 = 21 shows both the order and the shared object: the other order would give (2 +
    // 1) * 10 = 30, and separate copies would leave 2.
    EXPECT_EQ(data.state, 21);
    EXPECT_THAT(threads, ElementsAre(std::this_thread::get_id(), std::this_thread::get_id()));

    cleanup.reset();
    data.state = 2;
    SelfMessager::publish_sync(Message::Upgarede::UPGRADE_KEY, data);
    EXPECT_EQ(data.state, 2);
}

TEST_F(SelfMessagerTest, AsyncDeliveriesOfOneTypeRunOneAtATimeInQueueOrder)
{
    // A type local to this test has a subscription list and a delivery thread of its own, so
    // deliveries of other tests cannot mix in.
    struct SSeq {
        int publisher = 0;
        int index = 0;
    };
    const std::string topic = "test_async_order";
    int owner = 0;
    std::mutex mutex;
    std::vector<std::string> seenCalls;
    std::vector<std::thread::id> seenThreads;
    std::atomic<int> inCallback{0};
    std::atomic<bool> overlapped{false};
    Recorder done;
    auto record = [&](const char* name, SSeq& s) {
        // fetch_add returns the count before the addition, so a non-zero value means that another
        // callback is still running.
        if (inCallback.fetch_add(1) != 0) {
            overlapped = true;
        }
        {
            std::lock_guard lock(mutex);
            seenCalls.push_back(std::string(name) + std::to_string(s.publisher) + "." + std::to_string(s.index));
            seenThreads.push_back(std::this_thread::get_id());
        }
        inCallback.fetch_sub(1);
    };
    SelfMessager::subcribeObj<SSeq>(topic, subscription<SSeq>({1, 1}, &owner, [&](SSeq& s) { record("a", s); }));
    SelfMessager::subcribeObj<SSeq>(topic, subscription<SSeq>({1, 1}, &owner, [&](SSeq& s) {
                                        record("b", s);
                                        // Signalled by the second subscriber alone, after its
                                        // entry is stored. Two publishers with five publications
                                        // each give 10 signals, by which time 20 calls are
                                        // recorded.
                                        done.add("");
                                    }));

    ScopedSubscriptions<SSeq> cleanup(topic, &owner, 2);
    auto publisher = [&](int id) {
        for (int i = 0; i < 5; ++i) {
            SelfMessager::publish(topic, SSeq{id, i});
        }
    };
    std::thread first(publisher, 1);
    std::thread second(publisher, 2);
    first.join();
    second.join();
    ASSERT_TRUE(done.waitFor(10));

    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    {
        std::lock_guard lock(mutex);
        calls = seenCalls;
        threads = seenThreads;
    }
    ASSERT_EQ(calls.size(), 20u);
    EXPECT_FALSE(overlapped);
    int next[3] = {0, 0, 0};
    for (std::size_t i = 0; i < calls.size(); i += 2) {
        // Each publication in full ("a" then "b") before the next one.
        ASSERT_EQ(calls[i][0], 'a');
        ASSERT_EQ(calls[i + 1], "b" + calls[i].substr(1));
        // An entry such as "a1.3" holds the publisher at position 1 and the index at position 3,
        // which works while both are single digits. The publishers may interleave freely; next
        // checks the order within each one.
        const int id = calls[i][1] - '0';
        const int index = calls[i][3] - '0';
        EXPECT_EQ(index, next[id]++) << "publisher " << id << " delivered out of order";
    }
    for (const auto& id : threads) {
        EXPECT_EQ(id, threads.front());
    }
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST_F(SelfMessagerTest, AsyncPublicationCopiesSubscriptionsAndPayloadAtPublishTime)
{
    const std::string topic = "test_snapshot";
    const std::string blockTopic = "test_snapshot_block";
    Gate gate;
    int blockOwner = 0;
    SelfMessager::subcribeObj<SText>(blockTopic,
                                     subscription<SText>({}, &blockOwner, [&](SText&) { gate.enterAndWait(); }));
    ScopedSubscriptions<SText> cleanup(blockTopic, &blockOwner, 1);
    subscribeText(topic, {2, 2}, "early");
    subscribeText(topic, {2, 2}, "second");

    SelfMessager::publish(blockTopic, SText{});
    ASSERT_TRUE(gate.waitEntered());  // the delivery thread of SText is now busy
    SText payload{"p"};
    // Queued behind the held callback, so the changes below are made before this delivery starts.
    SelfMessager::publish(topic, payload);
    payload.text = "changed by the publisher";
    subscribeText(topic, {1, 1}, "late");  // after the publication: not called for it
    gate.open();

    ASSERT_TRUE(m_seen.waitFor(2));
    SelfMessager::publish(topic, SText{"q"});
    // Two entries from the first publication and three from the second, where late comes first
    // because {1, 1} is smaller than {2, 2}.
    ASSERT_TRUE(m_seen.waitFor(5));
    EXPECT_THAT(m_seen.entries(), ElementsAre("early:p", "second:p", "late:q", "early:q", "second:q"));
}

TEST_F(SelfMessagerTest, UnsubscribedOwnerIsNotCalledByDeliveriesStillQueued)
{
    // Its owner may be gone by the time the queued delivery runs.
    const std::string topic = "test_unsubscribe_queued";
    const std::string blockTopic = "test_unsubscribe_queued_block";
    Gate gate;
    int blockOwner = 0;
    SelfMessager::subcribeObj<SText>(blockTopic,
                                     subscription<SText>({}, &blockOwner, [&](SText&) { gate.enterAndWait(); }));
    ScopedSubscriptions<SText> cleanup(blockTopic, &blockOwner, 1);
    subscribeText(topic, {1, 1}, "leaving");
    subscribeText(topic, {2, 2}, "staying");

    SelfMessager::publish(blockTopic, SText{});
    ASSERT_TRUE(gate.waitEntered());
    SelfMessager::publish(topic, SText{"p"});
    SelfMessager::unSubscribe<SText>(topic, {{}, const_cast<char*>("leaving"), {}});
    gate.open();

    // One entry is enough to wait for: leaving has the smaller priority, so a call to it would be
    // recorded before staying and fail the comparison.
    ASSERT_TRUE(m_seen.waitFor(1));
    EXPECT_THAT(m_seen.entries(), ElementsAre("staying:p"));
}

TEST_F(SelfMessagerTest, UnsubscribeWaitsForTheRunningCallbackOfThatSubscription)
{
    const std::string topic = "test_unsubscribe_running";
    Gate gate;
    int owner = 0;
    std::atomic<bool> finished{false};
    SelfMessager::subcribeObj<SText>(topic, subscription<SText>({}, &owner, [&](SText&) {
                                         gate.enterAndWait();
                                         finished = true;
                                     }));
    ScopedSubscriptions<SText> cleanup(topic, &owner, 1);
    SelfMessager::publish(topic, SText{});
    ASSERT_TRUE(gate.waitEntered());

    std::atomic<bool> finishedWhenReturned{false};
    std::thread unsubscriber([&] {
        SelfMessager::unSubscribe<SText>(topic, {{}, &owner, {}});
        // Read directly after unSubscribe returns. Had it come back during the callback, finished
        // could still be false here.
        finishedWhenReturned = finished.load();
    });
    // Opened from this thread because the unsubscriber may be blocked until the callback ends.
    // Joining first would make both threads wait until the gate times out.
    gate.open();
    unsubscriber.join();
    EXPECT_TRUE(finishedWhenReturned);
}

TEST_F(SelfMessagerTest, CallbackMayUnsubscribeItselfAndPublish)
{
    const std::string topic = "test_self_unsubscribe";
    int owner = 0;
    std::atomic<int> calls{0};
    SelfMessager::subcribeObj<SText>(topic, subscription<SText>({}, &owner, [&](SText& m) {
                                         ++calls;
                                         // Runs on the delivery thread inside the very callback
                                         // being removed; waiting for that callback to end would
                                         // be waiting for itself.
                                         SelfMessager::unSubscribe<SText>(topic, {{}, &owner, {}});
                                         // Queued, not called in place, so after:x is recorded
                                         // before after:x+. The callback's own subscription is
                                         // already gone, so this publication reaches the other
                                         // subscriber alone and calls stays at 1.
                                         SelfMessager::publish(topic, SText{m.text + "+"});
                                     }));
    ScopedSubscriptions<SText> cleanup(topic, &owner, 1);
    subscribeText(topic, {3, 3}, "after");

    SelfMessager::publish(topic, SText{"x"});
    ASSERT_TRUE(m_seen.waitFor(2));
    EXPECT_THAT(m_seen.entries(), ElementsAre("after:x", "after:x+"));
    EXPECT_EQ(calls, 1);
}

TEST_F(SelfMessagerTest, UnsubscribeRemovesOnlyTheOwnersFirstSubscriptionInPriorityOrder)
{
    const std::string topic = "test_unsubscribe_first";
    int owner = 0;
    std::vector<std::string> calls;
    auto add = [&](SMsgObjPriority priority, const char* name) {
        SelfMessager::subcribeObj<SNumber>(
            topic, subscription<SNumber>(priority, &owner, [&, name](SNumber&) { calls.push_back(name); }));
    };
    add({5, 5}, "late");
    add({1, 1}, "early");
    int other = 0;
    SelfMessager::subcribeObj<SNumber>(
        topic, subscription<SNumber>({0, 0}, &other, [&](SNumber&) { calls.push_back("other"); }));

    // The priority and callback given to unSubscribe do not matter.
    SelfMessager::unSubscribe<SNumber>(topic, subscription<SNumber>({5, 5}, &owner, [](SNumber&) {}));
    int stranger = 0;
    SelfMessager::unSubscribe<SNumber>(topic, {{}, &stranger, {}});
    SelfMessager::unSubscribe<SNumber>("test_unsubscribe_unknown_topic", {{}, &owner, {}});
    SNumber n;
    SelfMessager::publish_sync(topic, n);
    // early went, although late was subscribed first and {5, 5} was passed: the owner's
    // subscription with the smallest priority is removed. other, at {0, 0}, belongs to a different
    // owner and stays.
    EXPECT_THAT(calls, ElementsAre("other", "late"));

    SelfMessager::unSubscribe<SNumber>(topic, {{}, &owner, {}});
    SelfMessager::unSubscribe<SNumber>(topic, {{}, &other, {}});
    calls.clear();
    SelfMessager::publish_sync(topic, n);
    EXPECT_THAT(calls, IsEmpty());
}

TEST_F(SelfMessagerTest, SameTopicUnderTwoPayloadTypesIsTwoLists)
{
    const std::string topic = "test_two_types";
    int owner = 0;
    std::vector<std::string> calls;
    SelfMessager::subcribeObj<SNumber>(topic,
                                       subscription<SNumber>({}, &owner, [&](SNumber&) { calls.push_back("number"); }));
    subscribeText(topic, {}, "text");

    SNumber n;
    // The payload type chooses the list as much as the topic does, so the SText subscriber on the
    // same topic is not called.
    SelfMessager::publish_sync(topic, n);
    EXPECT_THAT(calls, ElementsAre("number"));
    EXPECT_THAT(m_seen.entries(), IsEmpty());

    // Unsubscribing under the other type leaves the subscription in place.
    SelfMessager::unSubscribe<SText>(topic, {{}, &owner, {}});
    SelfMessager::publish_sync(topic, n);
    EXPECT_THAT(calls, ElementsAre("number", "number"));
    SelfMessager::unSubscribe<SNumber>(topic, {{}, &owner, {}});
}

TEST_F(SelfMessagerTest, DeliveryThreadIsMadeByTheFirstPublicationThatFindsItsTopic)
{
    struct SOnlyHere {
        int value = 0;
    };
    const uint64_t before = SelfMessagerThread::createdCount();
    SelfMessager::publish("test_nobody", SOnlyHere{});
    SOnlyHere sync;
    SelfMessager::publish_sync("test_nobody", sync);
    EXPECT_EQ(SelfMessagerThread::createdCount(), before);

    int owner = 0;
    Recorder seen;
    SelfMessager::subcribeObj<SOnlyHere>(
        "test_somebody", subscription<SOnlyHere>({}, &owner, [&](SOnlyHere& m) { seen.add(std::to_string(m.value)); }));
    ScopedSubscriptions<SOnlyHere> cleanup("test_somebody", &owner, 1);
    SelfMessager::publish("test_somebody", SOnlyHere{1});
    SelfMessager::publish("test_somebody", SOnlyHere{2});
    ASSERT_TRUE(seen.waitFor(2));
    EXPECT_THAT(seen.entries(), ElementsAre("1", "2"));
    // One thread for the type, kept for the rest of the process (and for
    // repeated runs of this test).
    static bool made = false;
    EXPECT_EQ(SelfMessagerThread::createdCount(), before + (made ? 0 : 1));
    made = true;
}

TEST_F(SelfMessagerTest, FaultySubscribersDoNotStopTheDelivery)
{
    const std::string topic = "test_faulty";
    int owner = 0;
    // At {0, 0} this one is called before next, so its exception would cut off next if the
    // delivery stopped there.
    SelfMessager::subcribeObj<SText>(topic, subscription<SText>({0, 0}, &owner, [](SText& m) {
                                         if (m.text == "bad") {
                                             throw std::runtime_error("subscriber failure");
                                         }
                                     }));
    // An empty callback is never subscribed, so it cannot fail at delivery.
    SelfMessager::subcribeObj<SText>(topic, subscription<SText>({0, 1}, &owner, {}));
    ScopedSubscriptions<SText> cleanup(topic, &owner, 2);
    subscribeText(topic, {1, 1}, "next");

    SelfMessager::publish(topic, SText{"bad"});
    SelfMessager::publish(topic, SText{"good"});
    ASSERT_TRUE(m_seen.waitFor(2));
    EXPECT_THAT(m_seen.entries(), ElementsAre("next:bad", "next:good"));
    SText sync{"good"};
    // Shows that the empty callback is skipped here too: calling an empty std::function would
    // throw std::bad_function_call.
    EXPECT_NO_THROW(SelfMessager::publish_sync(topic, sync));
}

TEST_F(SelfMessagerTest, FadeStartFormSubscribesTheFadeTopic)
{
    int owner = 0;
    std::vector<int> screens;
    SelfMessager::subcribeObj<Msg::SGroupFadeStart>(subscription<Msg::SGroupFadeStart>(
        {}, &owner, [&](Msg::SGroupFadeStart& m) { screens.push_back(m.groupId.getValue()); }));
    Msg::SGroupFadeStart start{SScreenGroupId(3)};
    SelfMessager::publish_sync("MSG_Fade_Startup", start);
    EXPECT_THAT(screens, ElementsAre(3));
    SelfMessager::unSubscribe<Msg::SGroupFadeStart>("MSG_Fade_Startup", {{}, &owner, {}});
}

TEST(SelfMessagerThreadTest, DestructionFinishesTheTaskInHand)
{
    auto thread = std::make_unique<SelfMessagerThread>();
    Gate gate;
    std::atomic<bool> finished{false};
    thread->addFun2Thread([&] {
        gate.enterAndWait();
        finished = true;
    });
    // The task must be running before the destructor starts, or the test would not show that a
    // task in hand is finished.
    ASSERT_TRUE(gate.waitEntered());

    std::atomic<bool> finishedWhenDestroyed{false};
    std::thread destroyer([&] {
        // Destroyed on another thread, because the destructor blocks until the task ends and the
        // task waits for the gate that the test's own thread opens.
        thread.reset();
        finishedWhenDestroyed = finished.load();
    });
    gate.open();
    destroyer.join();
    EXPECT_TRUE(finishedWhenDestroyed);
}
