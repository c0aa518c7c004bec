#include "runtime/worker/CWorkerManager.h"

#include "module/progress/CProcessBase.h"
#include "runtime/worker/CWorker.h"
#include "runtime/worker/CWorkerFactory.h"
#include "runtime/worker/ThreadPool.h"
#include "tests/runtime/configure/LogCapture.h"
#include "tests/runtime/thread/TestWait.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using testwait::Counter;
using testwait::Gate;

struct WorkEntry {
    std::string worker;
    const CBaseEvent* event;
    std::thread::id thread;
};

class Journal {
public:
    void add(WorkEntry entry)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_entries.push_back(std::move(entry));
        }
        count.add();
    }
    std::vector<WorkEntry> entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    const WorkEntry* find(const CBaseEvent* event) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const WorkEntry& e : m_entries) {
            if (e.event == event) {
                return &e;
            }
        }
        return nullptr;
    }
    Counter count;

private:
    mutable std::mutex m_mutex;
    std::vector<WorkEntry> m_entries;  // never shrinks, see find()
};

class TestEvent : public CBaseEvent {
public:
    TestEvent(int type, CEventCreator* creator, std::function<void()> work = {})
        : CBaseEvent(static_cast<_tagAppEventType>(type), creator), work(std::move(work))
    {
    }
    std::function<void()> work;
};

// Stands for the workers of the modules: records the event, then does the event's work.
class TestWorker : public CWorker {
public:
    TestWorker(std::string name, Journal* journal) : CWorker(std::move(name)), m_journal(journal) {}
    void process(const std::shared_ptr<CBaseEvent>& event) override
    {
        if (m_journal != nullptr) {
            m_journal->add({getName(), event.get(), std::this_thread::get_id()});
        }
        if (auto* test = dynamic_cast<TestEvent*>(event.get()); test != nullptr && test->work) {
            test->work();
        }
    }

private:
    Journal* m_journal;
};

struct Told {
    const CBaseEvent* event;
    bool failed;
    std::string reason;
    std::thread::id thread;
    size_t workDone;  // journal size when told
};

class RecordingCreator : public CEventCreator {
public:
    explicit RecordingCreator(const Journal& journal) : m_journal(journal) {}
    void eventDone(const std::shared_ptr<CBaseEvent>& event) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_told.push_back({event.get(), event->isFailed(), event->getFailReason(), std::this_thread::get_id(),
                              m_journal.entries().size()});
        }
        const bool fail = throwOnDone;
        count.add();  // the test may destroy this creator from here on
        if (fail) {
            throw std::runtime_error("creator failed");
        }
    }
    std::vector<Told> told() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_told;
    }
    Counter count;
    bool throwOnDone = false;

private:
    const Journal& m_journal;
    mutable std::mutex m_mutex;
    std::vector<Told> m_told;
};

// Registers a worker name for the test's lifetime and puts back what was there before.
class ScopedWorker {
public:
    ScopedWorker(std::string name, CWorkerFactory::Creator creator)
        : m_name(std::move(name)), m_previous(CWorkerFactory::setCreator(m_name, std::move(creator)))
    {
    }
    ~ScopedWorker() { CWorkerFactory::setCreator(m_name, std::move(m_previous)); }

private:
    std::string m_name;
    CWorkerFactory::Creator m_previous;
};

CWorkerFactory::Creator testWorker(const std::string& name, Journal* journal)
{
    return [name, journal] { return std::make_unique<TestWorker>(name, journal); };
}

std::string currentThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// Member order matters: the manager (and its pool threads) goes first, the registrations and the
// journal they point to after it.
class WorkerManagerTest : public ::testing::Test {
protected:
    Journal journal;
    ScopedWorker processInfo{"CProcessInfoWork", testWorker("CProcessInfoWork", &journal)};
    ScopedWorker presetScene{"CLoadPresetSceneWorker", testWorker("CLoadPresetSceneWorker", &journal)};
    CWorkerManager manager;
};

class WorkerManagerModeTest : public WorkerManagerTest, public ::testing::WithParamInterface<EEventRunMode> {};

TEST_P(WorkerManagerModeTest, ChainRunsInOrderOnOneThreadReportingTypesWithoutWorkerFailed)
{
    RecordingCreator c1(journal), c2(journal), c3(journal);
    auto e1 = std::make_shared<TestEvent>(EVENT_TYPE_PROCESS_INFO, &c1);
    auto e2 = std::make_shared<TestEvent>(5, &c2);
    auto e3 = std::make_shared<TestEvent>(EVENT_TYPE_LOAD_PRESET_SCENE, &c3);
    e1->setNext(e2);
    e2->setNext(e3);

    ASSERT_TRUE(manager.run(e1, GetParam()));
    ASSERT_TRUE(c3.count.waitAtLeast(1));

    const std::vector<WorkEntry> work = journal.entries();
    ASSERT_EQ(work.size(), 2u);
    EXPECT_EQ(work[0].worker, "CProcessInfoWork");
    EXPECT_EQ(work[0].event, e1.get());
    EXPECT_EQ(work[1].worker, "CLoadPresetSceneWorker");
    EXPECT_EQ(work[1].event, e3.get());
    EXPECT_EQ(work[0].thread, work[1].thread);
    if (GetParam() == EventRunMode_Inline) {
        EXPECT_EQ(work[0].thread, std::this_thread::get_id());
    } else {
        EXPECT_NE(work[0].thread, std::this_thread::get_id());
    }

    // Each creator is told once, right after its own event, on the thread that processed it.
    ASSERT_EQ(c1.told().size(), 1u);
    EXPECT_EQ(c1.told()[0].event, e1.get());
    EXPECT_EQ(c1.told()[0].workDone, 1u);
    EXPECT_EQ(c1.told()[0].thread, work[0].thread);
    EXPECT_FALSE(c1.told()[0].failed);
    // The event without a worker is passed over, but its creator learns that it was not run.
    ASSERT_EQ(c2.told().size(), 1u);
    EXPECT_TRUE(c2.told()[0].failed);
    EXPECT_EQ(c2.told()[0].reason, "no worker for event type 5");
    EXPECT_EQ(c2.told()[0].workDone, 1u);
    ASSERT_EQ(c3.told().size(), 1u);
    EXPECT_EQ(c3.told()[0].workDone, 2u);
    EXPECT_FALSE(c3.told()[0].failed);
}

enum class FailIn { Work, Creator };

class WorkerManagerFailureTest : public WorkerManagerTest,
                                 public ::testing::WithParamInterface<std::tuple<EEventRunMode, FailIn>> {};

TEST_P(WorkerManagerFailureTest, FailureIsReportedToEveryWaitingCreatorAndThePoolGoesOn)
{
    const auto [mode, failIn] = GetParam();
    RecordingCreator c1(journal), c2(journal), c3(journal), c4(journal);
    bool thirdRan = false;
    auto e1 = std::make_shared<TestEvent>(EVENT_TYPE_PROCESS_INFO, &c1, [failIn = failIn] {
        if (failIn == FailIn::Work) {
            throw std::runtime_error("boom");
        }
    });
    c1.throwOnDone = failIn == FailIn::Creator;
    auto e2 = std::make_shared<TestEvent>(5, &c2);
    auto e3 = std::make_shared<TestEvent>(EVENT_TYPE_LOAD_PRESET_SCENE, &c3, [&] { thirdRan = true; });
    e1->setNext(e2);
    e2->setNext(e3);

    const std::string expected = failIn == FailIn::Work ? "boom" : "creator failed";
    if (mode == EventRunMode_Inline) {
        try {
            manager.run(e1, mode);
            ADD_FAILURE() << "an inline failure reaches the caller";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    } else {
        EXPECT_TRUE(manager.run(e1, mode));
    }
    ASSERT_TRUE(c3.count.waitAtLeast(1));

    ASSERT_EQ(c1.told().size(), 1u);
    EXPECT_EQ(c1.told()[0].failed, failIn == FailIn::Work);
    if (failIn == FailIn::Work) {
        EXPECT_EQ(c1.told()[0].reason, "boom");
    }
    // The rest of the chain is not run, but whoever waits for it is released with a failure.
    EXPECT_FALSE(thirdRan);
    EXPECT_EQ(journal.find(e3.get()), nullptr);
    ASSERT_EQ(c3.told().size(), 1u);
    EXPECT_TRUE(c3.told()[0].failed);
    EXPECT_NE(c3.told()[0].reason.find(expected), std::string::npos) << c3.told()[0].reason;
    ASSERT_EQ(c2.told().size(), 1u);
    EXPECT_TRUE(c2.told()[0].failed);

    auto after = std::make_shared<TestEvent>(EVENT_TYPE_PROCESS_INFO, &c4);
    EXPECT_TRUE(manager.run(after, mode));
    ASSERT_TRUE(c4.count.waitAtLeast(1));
    EXPECT_FALSE(c4.told()[0].failed);
}

INSTANTIATE_TEST_SUITE_P(Modes, WorkerManagerModeTest, ::testing::Values(EventRunMode_Pool, EventRunMode_Inline));
INSTANTIATE_TEST_SUITE_P(Modes, WorkerManagerFailureTest,
                         ::testing::Combine(::testing::Values(EventRunMode_Pool, EventRunMode_Inline),
                                            ::testing::Values(FailIn::Work, FailIn::Creator)));

TEST_F(WorkerManagerTest, InlineRunLeavesTheThreadNamedAfterTheLastWorker)
{
    const std::string before = currentThreadName();
    RecordingCreator creator(journal);
    ASSERT_TRUE(manager.run(std::make_shared<TestEvent>(EVENT_TYPE_PROCESS_INFO, &creator), EventRunMode_Inline));
    EXPECT_EQ(creator.count.value(), 1);  // done before run returned
    EXPECT_EQ(currentThreadName(), "CProcessInfoWor");
    pthread_setname_np(pthread_self(), before.c_str());
}

TEST_F(WorkerManagerTest, UnknownModeRunsNothing)
{
    RecordingCreator creator(journal);
    auto event = std::make_shared<TestEvent>(EVENT_TYPE_PROCESS_INFO, &creator);
    EXPECT_FALSE(manager.run(event, static_cast<EEventRunMode>(2)));
    EXPECT_FALSE(manager.run(nullptr, EventRunMode_Inline));
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_EQ(creator.count.value(), 0);
}

TEST_F(WorkerManagerTest, FortyThreadsAndThe41stEventWaitsForTheFirstFree)
{
    RecordingCreator creator(journal);
    ThreadPool& pool = manager.getThreadPool();
    EXPECT_EQ(pool.size(), 40u);

    std::vector<std::unique_ptr<Gate>> gates;
    std::vector<std::shared_ptr<TestEvent>> events;
    for (int i = 0; i < 40; ++i) {
        gates.push_back(std::make_unique<Gate>());
        Gate* gate = gates.back().get();
        events.push_back(std::make_shared<TestEvent>(EVENT_TYPE_PROCESS_INFO, &creator, [gate] { gate->wait(); }));
        ASSERT_TRUE(manager.run(events.back(), EventRunMode_Pool));
    }
    ASSERT_TRUE(journal.count.waitAtLeast(40));  // every pool thread holds one event

    auto last = std::make_shared<TestEvent>(EVENT_TYPE_PROCESS_INFO, &creator);
    ASSERT_TRUE(manager.run(last, EventRunMode_Pool));
    EXPECT_EQ(pool.pending(), 1u);
    EXPECT_EQ(journal.find(last.get()), nullptr);

    gates[7]->open();
    ASSERT_TRUE(journal.count.waitAtLeast(41));
    const WorkEntry* freed = journal.find(events[7].get());
    const WorkEntry* ran = journal.find(last.get());
    ASSERT_NE(freed, nullptr);
    ASSERT_NE(ran, nullptr);
    EXPECT_EQ(ran->thread, freed->thread);

    for (auto& gate : gates) {
        gate->open();
    }
    ASSERT_TRUE(creator.count.waitAtLeast(41));
}

// A long operation whose work the test sees.
class CountingOperation : public CProcessBase {
public:
    explicit CountingOperation(CEventCreator* creator) : CProcessBase(7, tagSInterface{}, creator) {}
    void updateProcessInfo() override { ++runs; }
    int runs = 0;
};

// The workers registered by their own sources, as the service has them.
TEST(WorkerTableTest, EachTypeRunsItsWorkerAndEveryCreatorIsTold)
{
    CWorkerManager manager;
    Journal none;
    struct Case {
        int type;
        const char* worker;  // null: the type has no worker
        bool failed;         // what the creator is told
        const char* logged;  // a line the worker logs, or null
    };
    // A type-2 or type-7 event that is not an upgrade event fails at the upgrade worker; a type-11 event that is not a
    // station-logo event, a type-9 event that is not a preset load, a type-10 event that is not an OSD event and a
    // type-8 event that is not a long operation fail likewise, and so does a type-1 event that the device hub did not
    // queue.
    const std::vector<Case> table = {
        {0, "CImageWorker", false, nullptr},
        {1, "CParamInitWorker", true, nullptr},
        {2, "CUpgradeWorker", true, nullptr},
        {3, nullptr, true, nullptr},
        {4, nullptr, true, nullptr},
        {5, nullptr, true, nullptr},
        {6, nullptr, true, nullptr},
        {7, "CUpgradeWorker", true, nullptr},
        {8, "CProcessInfoWork", true, nullptr},
        {9, "CLoadPresetSceneWorker", true, nullptr},
        {10, "COsdWorker", true, "info osd process start"},
        {11, "CStationLogoWorker", true, "debug qmd_logo stationLogo process"},
        {12, nullptr, true, nullptr},
        {-1, nullptr, true, nullptr},
    };
    const std::string before = currentThreadName();
    for (const Case& c : table) {
        auto event = std::make_shared<TestEvent>(c.type, nullptr);
        std::unique_ptr<CWorker> worker(manager.getWoker(event));
        if (c.worker == nullptr) {
            EXPECT_EQ(worker, nullptr) << c.type;
        } else {
            ASSERT_NE(worker, nullptr) << c.type;
            EXPECT_EQ(worker->getName(), c.worker) << c.type;
            EXPECT_TRUE(worker->matched(event)) << c.type;
        }

        RecordingCreator creator(none);
        pthread_setname_np(pthread_self(), "table");
        LogCapture log;
        ASSERT_TRUE(manager.run(std::make_shared<TestEvent>(c.type, &creator), EventRunMode_Inline)) << c.type;
        ASSERT_EQ(creator.told().size(), 1u) << c.type;
        EXPECT_EQ(creator.told()[0].failed, c.failed) << c.type;
        EXPECT_EQ(currentThreadName(), c.worker == nullptr ? "CWorkerManager" : std::string(c.worker).substr(0, 15))
            << c.type;
        if (c.logged != nullptr) {
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.type << log.text();
        }
    }

    // The upgrade worker also claims types 3 and 4, which the manager gives to nobody.
    std::unique_ptr<CWorker> upgrade(manager.getWoker(std::make_shared<TestEvent>(2, nullptr)));
    ASSERT_NE(upgrade, nullptr);
    for (int type : {3, 4}) {
        EXPECT_TRUE(upgrade->matched(std::make_shared<TestEvent>(type, nullptr))) << type;
    }
    EXPECT_FALSE(upgrade->matched(std::make_shared<TestEvent>(8, nullptr)));

    // A long operation is run by the progress worker and reported done.
    RecordingCreator creator(none);
    auto operation = std::make_shared<CountingOperation>(&creator);
    ASSERT_TRUE(manager.run(operation, EventRunMode_Inline));
    EXPECT_EQ(operation->runs, 1);
    ASSERT_EQ(creator.told().size(), 1u);
    EXPECT_FALSE(creator.told()[0].failed);
    pthread_setname_np(pthread_self(), before.c_str());

    // A type whose worker class is not registered has no worker.
    ScopedWorker absent("CUpgradeWorker", {});
    EXPECT_EQ(std::unique_ptr<CWorker>(manager.getWoker(std::make_shared<TestEvent>(2, nullptr))), nullptr);
}

TEST_F(WorkerManagerTest, ImageWorkerIsRegisteredByItsOwnSource)
{
    auto image = std::make_shared<TestEvent>(EVENT_TYPE_IMAGE, nullptr);
    std::unique_ptr<CWorker> worker(manager.getWoker(image));
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(worker->getName(), "CImageWorker");
    EXPECT_TRUE(worker->matched(image));
    EXPECT_FALSE(worker->matched(std::make_shared<TestEvent>(EVENT_TYPE_UPGRADE, nullptr)));

    RecordingCreator creator(journal);
    ASSERT_TRUE(manager.run(std::make_shared<TestEvent>(EVENT_TYPE_IMAGE, &creator), EventRunMode_Pool));
    ASSERT_TRUE(creator.count.waitAtLeast(1));
    EXPECT_FALSE(creator.told()[0].failed);
}

TEST_F(WorkerManagerTest, QueueingAfterThePoolBeganToStopThrows)
{
    Journal own;
    ScopedWorker worker("CProcessInfoWork", testWorker("CProcessInfoWork", &own));
    auto* doomed = new CWorkerManager;
    Gate hold;
    RecordingCreator creator(own);
    ASSERT_TRUE(doomed->run(std::make_shared<TestEvent>(EVENT_TYPE_PROCESS_INFO, &creator, [&] { hold.wait(); }),
                            EventRunMode_Pool));
    ASSERT_TRUE(own.count.waitAtLeast(1));

    std::thread destroyer([doomed] { delete doomed; });
    ASSERT_TRUE(testwait::until([&] { return doomed->getThreadPool().stopped(); }));
    try {
        doomed->run(std::make_shared<TestEvent>(EVENT_TYPE_PROCESS_INFO, &creator), EventRunMode_Pool);
        ADD_FAILURE() << "queued on a stopped pool";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "enqueue on stopped ThreadPool");
    }
    hold.open();
    destroyer.join();
    EXPECT_EQ(creator.count.value(), 1);  // the event running when the stop began was finished
}

// The stop begins either with the destruction or with `stop` (the service's shutdown, which must
// wait for running work while the device model still exists).
class ThreadPoolStopTest : public ::testing::TestWithParam<bool> {};

TEST_P(ThreadPoolStopTest, TasksQueuedBeforeTheStopStillRun)
{
    const bool explicitStop = GetParam();
    auto pool = std::make_unique<ThreadPool>(1);
    Gate hold;
    Counter started, done;
    pool->enqueue([&] {
        started.add();
        hold.wait();
        done.add();
    });
    pool->enqueue([&] { done.add(); });
    pool->enqueue([] { throw std::runtime_error("task failed"); });  // logged, the thread goes on
    pool->enqueue([&] { done.add(); });
    ASSERT_TRUE(started.waitAtLeast(1));
    EXPECT_EQ(pool->pending(), 3u);

    ThreadPool* raw = pool.get();
    std::thread stopper([&] {
        if (explicitStop) {
            raw->stop();
        } else {
            pool.reset();
        }
    });
    ASSERT_TRUE(testwait::until([&] { return raw->stopped(); }));
    EXPECT_THROW(raw->enqueue([] {}), std::runtime_error);
    hold.open();
    stopper.join();
    // Returning from `stop` means every queued task has run.
    EXPECT_EQ(done.value(), 3);
    if (explicitStop) {
        raw->stop();  // a second stop, and the destruction after it, find nothing left to join
        pool.reset();
        EXPECT_EQ(done.value(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(HowTheStopBegins, ThreadPoolStopTest, ::testing::Values(false, true));

}  // namespace

// What a test may wait for before the next one begins: a task counts from its queuing until it has
// returned, a task that threw included.
TEST(ThreadPoolWorkInHand, ATaskCountsUntilItHasReturned)
{
    ThreadPool pool(1);
    Gate hold;
    Counter started;
    pool.enqueue([&] {
        started.add();
        hold.wait();
    });
    pool.enqueue([] { throw std::runtime_error("task failed"); });
    ASSERT_TRUE(started.waitAtLeast(1));
    EXPECT_EQ(pool.pending(), 1u);
    EXPECT_EQ(pool.inHand(), 2u) << "the running task counts as well as the queued one";
    hold.open();
    EXPECT_TRUE(testwait::until([&] { return pool.inHand() == 0; }));
    EXPECT_EQ(pool.pending(), 0u);
}
