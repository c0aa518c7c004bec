// The parameter-save thread against a clock the test drives: batching, the ceiling on a steady
// stream of requests, immediate requests, the wait for the device parameters, retries, the last
// pass on stop, and which cards may be queued. No test waits on real time.
#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "runtime/paramStore/CParamFile.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"
#include "tests/runtime/thread/TestWait.h"
#include "tests/support/BoardTestKit.h"
#include "tests/support/LogTap.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace paramtest;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = CSaveProcessorParamThread::Clock;

// A pass syncs the parameter files to storage, which a machine busy writing may take long for.
constexpr std::chrono::milliseconds kBound = 60s;

// Time moves only when the test says so. Counts the waits the thread has begun, so the test knows
// a pass has finished before it moves on.
class ManualPassClock : public CSaveProcessorParamThread::IPassClock {
public:
    Clock::time_point now() override { return Clock::time_point(Clock::duration(m_now.load())); }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cond, Clock::time_point deadline,
                   const std::function<bool()>& woken) override
    {
        m_mutex = lock.mutex();
        m_cond = &cond;
        waits.add();
        while (!woken() && now() < deadline) {
            cond.wait(lock);
        }
    }
    // Under the thread's queue lock, so a waiter between its check and its wait cannot miss it.
    void advance(Clock::duration step)
    {
        {
            std::lock_guard<std::mutex> lock(*m_mutex.load());
            m_now += step.count();
        }
        m_cond.load()->notify_all();
    }

    testwait::Counter waits;

private:
    std::atomic<Clock::rep> m_now{Clock::duration(1h).count()};
    std::atomic<std::mutex*> m_mutex{nullptr};
    std::atomic<std::condition_variable*> m_cond{nullptr};
};

class SaveThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = testDir();
        m_thread = std::make_unique<CSaveProcessorParamThread>(m_clock);
        m_thread->setParamReadyCheck([this] { return m_ready.load(); });
    }
    void TearDown() override { m_thread.reset(); }

    // Starts the thread and waits until its first pass waits for requests.
    void start()
    {
        m_thread->startThread(true, ThreadOpt_NoWait);
        ASSERT_TRUE(m_clock->waits.waitAtLeast(1, kBound));
    }
    // Posts a request and waits until the pass it woke has finished and the next one waits.
    void post(const SStoreParamItem& request)
    {
        const int waits = m_clock->waits.value();
        m_thread->setParamItemNew(request, true);
        ASSERT_TRUE(m_clock->waits.waitAtLeast(waits + 1, kBound));
    }
    // Lets time pass and waits until the thread waits again (the timed-out pass has finished).
    void pass(Clock::duration step)
    {
        const int waits = m_clock->waits.value();
        m_clock->advance(step);
        ASSERT_TRUE(m_clock->waits.waitAtLeast(waits + 1, kBound));
    }
    static SStoreParamItem request(IBaseStoreParam* param, bool immediately)
    {
        return SStoreParamItem({param}, {}, immediately);
    }

    std::string m_dir;
    std::shared_ptr<ManualPassClock> m_clock = std::make_shared<ManualPassClock>();
    std::atomic<bool> m_ready{true};
    std::unique_ptr<CSaveProcessorParamThread> m_thread;
};

TEST_F(SaveThreadTest, TenRequestsHalfASecondApartGiveOneWriteAQuietSecondAfterTheLast)
{
    CTestParam param(m_dir, "basicParam");
    start();
    for (int i = 0; i < 10; ++i) {
        if (i > 0) {
            m_clock->advance(500ms);  // not a quiet second: the thread keeps waiting
        }
        param.value = {{"step", i}};
        post(request(&param, false));
    }
    EXPECT_EQ(param.saves, 0);
    m_clock->advance(999ms);
    pass(1ms);
    EXPECT_EQ(param.saves, 1);
    EXPECT_EQ(readFile(param.getStorePath()), R"({"step":9})");
    // Written with its backup copy.
    EXPECT_TRUE(fs::exists(saveRoot() + "Backup" + m_dir.substr(saveRoot().size()) + "/basicParam_backup1"));
    pass(1s);
    EXPECT_EQ(param.saves, 1);
}

// Requests that never leave a quiet second are written ten seconds after the oldest of them, with
// what the latest one asked for; how far apart they come does not matter.
TEST_F(SaveThreadTest, RequestsThatNeverPauseAreWrittenTenSecondsAfterTheOldest)
{
    start();
    for (const Clock::duration spacing : {Clock::duration(50ms), Clock::duration(300ms), Clock::duration(900ms)}) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(spacing).count());
        CTestParam param(m_dir, "steady" + std::to_string(spacing.count()));
        int step = 0;
        param.value = {{"step", step}};
        post(request(&param, false));
        Clock::duration elapsed{0};
        while (elapsed + spacing < 10s) {
            m_clock->advance(spacing);
            elapsed += spacing;
            param.value = {{"step", ++step}};
            post(request(&param, false));
        }
        EXPECT_EQ(param.saves, 0);
        pass(10s - elapsed);
        EXPECT_EQ(param.saves, 1);
        EXPECT_EQ(readFile(param.getStorePath()), R"({"step":)" + std::to_string(step) + "}");
    }
}

// Requests kept while the parameters were not ready are overdue once they are: the next request
// that wakes the thread writes them without waiting for a quiet second.
TEST_F(SaveThreadTest, ARequestWakingThePassAfterTheCeilingWritesEverythingPending)
{
    CTestParam early(m_dir, "early");
    CTestParam late(m_dir, "late");
    m_ready = false;
    start();
    post(request(&early, false));
    for (int i = 0; i < 10; ++i) {
        pass(1s);
    }
    EXPECT_EQ(early.saves, 0);
    m_ready = true;
    m_clock->advance(500ms);
    post(request(&late, false));
    EXPECT_EQ(early.saves, 1);
    EXPECT_EQ(late.saves, 1);
}

// A deferred request still waiting for its quiet second is written when the thread stops, but
// never before the device parameters are ready.
TEST_F(SaveThreadTest, StoppingWritesWhatIsStillPending)
{
    CTestParam param(m_dir, "pending");
    start();
    param.value = {{"v", 2}};
    post(request(&param, false));
    m_thread->stopAndSaveRest();
    EXPECT_EQ(param.saves, 1);
    EXPECT_EQ(readFile(param.getStorePath()), R"({"v":2})");

    CTestParam held(m_dir, "held");
    m_ready = false;
    m_thread->setParamItemNew(request(&held, false), true);
    m_thread->stopAndSaveRest();
    EXPECT_EQ(held.saves, 0);
    EXPECT_FALSE(fs::exists(held.getStorePath()));
    // The destructor writes nothing: at exit what is queued may already be gone.
    m_ready = true;
    m_thread.reset();
    EXPECT_EQ(held.saves, 0);
}

TEST_F(SaveThreadTest, AnImmediateRequestWritesEverythingPendingAtOnce)
{
    CTestParam deferred(m_dir, "a");
    CTestParam urgent(m_dir, "b");
    auto shared = std::make_shared<CTestParam>(m_dir, "c");
    start();
    post(request(&deferred, false));
    post(SStoreParamItem({&urgent}, {shared}, true));
    EXPECT_EQ(deferred.saves, 1);
    EXPECT_EQ(urgent.saves, 1);
    EXPECT_EQ(shared->saves, 1);

    // An immediate request followed, before the thread woke, by a deferred one: the latest decides.
    m_thread.reset();
    m_thread = std::make_unique<CSaveProcessorParamThread>(m_clock);
    m_thread->setParamReadyCheck([this] { return m_ready.load(); });
    m_thread->setParamItemNew(request(&urgent, true), true);
    m_thread->setParamItemNew(request(&deferred, false), true);
    const int waits = m_clock->waits.value();
    m_thread->startThread(true, ThreadOpt_NoWait);
    ASSERT_TRUE(m_clock->waits.waitAtLeast(waits + 1, kBound));
    EXPECT_EQ(urgent.saves, 1);
    pass(1s);
    EXPECT_EQ(urgent.saves, 2);
    EXPECT_EQ(deferred.saves, 2);
}

TEST_F(SaveThreadTest, NothingIsWrittenUntilTheDeviceParametersAreReady)
{
    CTestParam param(m_dir, "basicParam");
    m_ready = false;
    start();
    post(request(&param, true));
    pass(1s);
    pass(1s);
    EXPECT_EQ(param.saves, 0);
    EXPECT_FALSE(fs::exists(param.getStorePath()));
    m_ready = true;
    pass(1s);
    EXPECT_EQ(param.saves, 1);
}

TEST_F(SaveThreadTest, AFailedSaveStaysPendingAndIsTriedAgain)
{
    CTestParam param(m_dir, "basicParam");
    param.value = {{"v", 1}};
    // The first write is cut as by a failing disk.
    std::atomic<int> cuts{1};
    CParamFile::setFaultHookForTesting([&](CParamFile::EStep step, const std::string& path) {
        return step == CParamFile::EStep::TempData && path == param.getStorePath() && cuts.fetch_sub(1) > 0;
    });
    start();
    post(request(&param, true));
    EXPECT_FALSE(fs::exists(param.getStorePath()));
    pass(1s);
    CParamFile::setFaultHookForTesting(nullptr);
    EXPECT_EQ(readFile(param.getStorePath()), R"({"v":1})");
    pass(1s);
    EXPECT_EQ(param.saves, 2);  // once cut, once written, then nothing more to do
}

// A file that keeps refusing (a folder in its place) is tried again after 1, 2, 4 ... seconds, up to
// a minute apart, instead of every second with the rest of its files; its failure is logged once,
// then once a minute. A new request writes it at once, and the first good write ends the back-off.
TEST_F(SaveThreadTest, AFileThatCannotBeWrittenIsTriedLessAndLessOftenAndLoggedOnceAMinute)
{
    CTestParam param(m_dir, "basicParam");
    param.value = {{"v", 1}};
    std::atomic<bool> broken{true};
    CParamFile::setFaultHookForTesting([&](CParamFile::EStep step, const std::string& path) {
        return broken.load() && step == CParamFile::EStep::TempData && path == param.getStorePath();
    });
    LogTap::Capture logs;
    const auto failureLines = [&] {
        return logs.count(spdlog::level::err, "CSaveProcessorParamThread: " + param.getStorePath());
    };
    start();
    post(request(&param, true));
    EXPECT_EQ(param.saves, 1);
    EXPECT_EQ(failureLines(), 1u);
    std::vector<int> triedAt;
    for (int second = 1; second <= 200; ++second) {
        const int before = param.saves;
        pass(1s);
        if (param.saves != before) {
            triedAt.push_back(second);
        }
    }
    EXPECT_EQ(triedAt, (std::vector<int>{1, 3, 7, 15, 31, 63, 123, 183}));
    // The first failure, then one line a minute: at 63, 123 and 183 s.
    EXPECT_EQ(failureLines(), 4u);
    EXPECT_FALSE(fs::exists(param.getStorePath()));

    // Writable again: a host change is written at its pass, not at the next retry a minute on.
    broken = false;
    param.value = {{"v", 2}};
    post(request(&param, true));
    EXPECT_EQ(readFile(param.getStorePath()), R"({"v":2})");
    const int written = param.saves;
    pass(1s);
    EXPECT_EQ(param.saves, written) << "nothing left to retry";

    // A new failure starts the back-off afresh: tried again a second later.
    broken = true;
    post(request(&param, true));
    const int failed = param.saves;
    pass(1s);
    EXPECT_EQ(param.saves, failed + 1);
    CParamFile::setFaultHookForTesting(nullptr);
}

TEST_F(SaveThreadTest, ASynchronousPassWritesEachObjectOnceAndSkipsRetiredOnes)
{
    auto both = std::make_shared<CTestParam>(m_dir, "both");
    auto retired = std::make_shared<CTestParam>(m_dir, "retired");
    CTestParam pathless("", "");
    m_thread->setParamItemNew(SStoreParamItem({both.get(), &pathless, nullptr}, {both, retired}, false), true);
    retired->setSaveEnabled(false);
    // Not started: the caller's thread writes everything pending.
    m_thread->setParamItemNew(SStoreParamItem({}, {}, false), false);
    EXPECT_EQ(both->saves, 1);
    EXPECT_EQ(retired->saves, 0);
    EXPECT_TRUE(m_thread->getSaveParamItemsNew().empty());  // the pathless object is not retried
    EXPECT_TRUE(m_thread->getSaveParamItemsSharedPtr().empty());
}

// A card is queued for its save only once its start has loaded its file: an available card still
// starting holds defaults, which would be written over the file it has.
class SaveSubBoardParam : public boardkit::BoardModelTest {};

TEST_F(SaveSubBoardParam, OnlyAReadyCardIsQueued)
{
    CSaveProcessorParamThread saver;
    auto* card = putInService<boardkit::CTestCard>(boardkit::kTestSlot, boardkit::kTestBoardType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->isBoardAvailable());
    ASSERT_FALSE(card->isReady());
    saver.saveSubBoardParam(boardkit::kTestSlot, boardkit::kTestBoardType);
    EXPECT_TRUE(saver.getSaveParamItemsNew().empty());

    card->startDone();
    saver.saveSubBoardParam(boardkit::kTestSlot - 1, boardkit::kTestBoardType);
    EXPECT_TRUE(saver.getSaveParamItemsNew().empty());
    saver.saveSubBoardParam(boardkit::kTestSlot, boardkit::kTestBoardType);
    EXPECT_EQ(saver.getSaveParamItemsNew(), (std::set<IBaseStoreParam*>{card}));
}

}  // namespace
