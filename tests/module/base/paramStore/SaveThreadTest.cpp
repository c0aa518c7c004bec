// The parameter-save thread against a clock the test drives: batching, the ceiling on a steady
// stream of requests, immediate requests, the wait for the device parameters, retries, the last
// pass on stop, and which cards may be queued. No test waits on real time.
#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "runtime/paramStore/CParamFile.h"
#include "runtime/thread/CThreadManager.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"
#include "tests/runtime/thread/TestWait.h"
#include "tests/support/BoardTestKit.h"
#include "tests/support/LogTap.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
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
        const int waits = m_clock->waits.value();
        m_thread->startThread(true, ThreadOpt_NoWait);
        ASSERT_TRUE(m_clock->waits.waitAtLeast(waits + 1, kBound));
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

// A deferred request still waiting for its quiet second is written when the thread stops, and so
// is one made before the device parameters are ready: hosts are served from the start, over files
// loaded before that.
TEST_F(SaveThreadTest, StoppingWritesWhatIsStillPendingReadyOrNot)
{
    CTestParam param(m_dir, "pending");
    start();
    param.value = {{"v", 2}};
    post(request(&param, false));
    m_thread->stopAndSaveRest();
    EXPECT_EQ(param.saves, 1);
    EXPECT_EQ(readFile(param.getStorePath()), R"({"v":2})");

    CTestParam early(m_dir, "early");
    early.value = {{"v", 3}};
    m_ready = false;
    m_thread->setParamItemNew(request(&early, false), true);
    m_thread->stopAndSaveRest();
    EXPECT_EQ(readFile(early.getStorePath()), R"({"v":3})");

    // The destructor writes nothing: at exit what is queued may already be gone.
    CTestParam late(m_dir, "late");
    m_thread->setParamItemNew(request(&late, false), true);
    m_thread.reset();
    EXPECT_EQ(late.saves, 0);
}

// The stop closes the thread's slot before the last pass: a worker that took the thread before
// (a reset's delayed step) has its request in that pass, and one that comes after finds no thread.
TEST_F(SaveThreadTest, TheLastPassTakesWhatALeaseTakenBeforeTheStopAsks)
{
    CThreadSlot<CSaveProcessorParamThread> slot;
    slot.adopt(m_thread.release());
    const int waits = m_clock->waits.value();
    slot.base()->startThread(true, ThreadOpt_NoWait);
    ASSERT_TRUE(m_clock->waits.waitAtLeast(waits + 1, kBound));
    CTestParam param(m_dir, "late");
    param.value = {{"v", 4}};

    auto held = slot.lease();
    ASSERT_TRUE(held);
    std::thread stopper([&] {
        if (CSaveProcessorParamThread* saver = slot.close()) {
            saver->stopAndSaveRest();
        }
    });
    ASSERT_TRUE(testwait::until([&] { return !slot.lease(); }, kBound));
    held->setParamItemNew(request(&param, false), true);
    held = {};
    stopper.join();
    EXPECT_EQ(param.saves, 1);
    EXPECT_EQ(readFile(param.getStorePath()), R"({"v":4})");
    EXPECT_EQ(slot.close(), nullptr);
    slot.reset();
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

// A file that keeps failing while its path can be written (the disk refuses) is tried again after
// 1, 2, 4 ... seconds, up to a minute apart, instead of every second with the rest of its files;
// its failure is logged once, then once a minute. A new request writes it at once, and the first
// good write ends the back-off.
TEST_F(SaveThreadTest, AFileThatFailsOnAWritablePathIsTriedLessAndLessOftenAndLoggedOnceAMinute)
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

// Writes a file of its own before its index, as a screen's presets do; counts its attempts.
class CIndexedParam : public CTestParam {
public:
    CIndexedParam(const std::string& dir, const std::string& name, std::string item)
        : CTestParam(dir, name), itemPath(std::move(item))
    {
    }
    std::string saveParam() override
    {
        ++attempts;
        if (!saveJsonToFile(value, itemPath)) {
            return {};
        }
        return CTestParam::saveParam();
    }

    std::string itemPath;
    std::atomic<int> attempts{0};
};

// A folder in place of a file the object writes (its own, or one it writes besides its index): the
// path is probed every second and nothing is written while the probe fails, however often a host
// asks; the failure is one error line, then one a minute, and the writers' own lines are debug.
// The first probe after the folder is gone writes the object, and one info line ends the failure.
TEST_F(SaveThreadTest, AFileWhosePathCannotBeWrittenIsWrittenAtTheFirstProbeThatPasses)
{
    struct Case {
        const char* what;
        bool itemBlocked;
    };
    for (const Case c : {Case{"its own file", false}, Case{"a file besides its index", true}}) {
        SCOPED_TRACE(c.what);
        CIndexedParam param(m_dir, std::string("index-") + (c.itemBlocked ? "item" : "own"),
                            m_dir + "/items" + (c.itemBlocked ? "A" : "B") + "/item");
        param.value = {{"v", 1}};
        const std::string blocked = c.itemBlocked ? param.itemPath : param.getStorePath();
        fs::create_directories(fs::path(blocked) / "in-the-way");
        LogTap::Capture logs;
        start();
        post(request(&param, true));
        EXPECT_EQ(param.attempts, 1);
        EXPECT_EQ(logs.count(spdlog::level::err, "CSaveProcessorParamThread: " + param.getStorePath()), 1u);

        for (int second = 1; second <= 200; ++second) {
            if (second % 50 == 0) {
                post(request(&param, second == 100));
            }
            pass(1s);
        }
        EXPECT_EQ(param.attempts, 1) << "tried while the path could not be written";
        // The first line, then one a minute (60, 120 and 180 s); nothing else at error level.
        EXPECT_EQ(logs.count(spdlog::level::err, ""), 4u) << logs.text();

        param.value = {{"v", 2}};
        fs::remove_all(blocked);
        pass(1s);
        EXPECT_EQ(param.attempts, 2);
        EXPECT_EQ(readFile(param.getStorePath()), R"({"v":2})");
        EXPECT_EQ(readFile(param.itemPath), R"({"v":2})");
        EXPECT_EQ(logs.count(spdlog::level::info, param.getStorePath() + " saved again"), 1u);
        pass(1s);
        EXPECT_EQ(param.attempts, 2) << "nothing left to retry";
        m_thread->stopAndSaveRest();
        m_thread = std::make_unique<CSaveProcessorParamThread>(m_clock);
        m_thread->setParamReadyCheck([this] { return m_ready.load(); });
    }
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

// A stop before the parameters are ready writes what hosts changed, but not a card that has not
// loaded its file yet: it holds its defaults, and the file it has stays as it is.
TEST_F(SaveSubBoardParam, AStopBeforeTheParametersAreReadyLeavesTheFileOfACardStillStarting)
{
    CSaveProcessorParamThread saver;
    saver.setParamReadyCheck([] { return false; });
    auto* starting = putInService<boardkit::CTestCard>(boardkit::kTestSlot, boardkit::kTestBoardType, BoardSet_Input);
    auto* started = putStarted<boardkit::CTestCard>(boardkit::kTestSlot - 1, boardkit::kTestBoardType, BoardSet_Input);
    ASSERT_NE(starting, nullptr);
    ASSERT_NE(started, nullptr);
    ASSERT_FALSE(starting->getStorePath().empty());
    ASSERT_NE(starting->getStorePath(), started->getStorePath());
    const std::string kept = R"({"kept":1})";
    writeFile(starting->getStorePath(), kept);
    std::error_code ec;
    fs::remove(started->getStorePath(), ec);

    saver.setParamItemNew(SStoreParamItem({starting, started}, {}, false), true);
    saver.stopAndSaveRest();
    EXPECT_EQ(readFile(starting->getStorePath()), kept);
    EXPECT_TRUE(fs::exists(started->getStorePath()));

    // The root is the test program's: a later test of a card in these slots starts with no file.
    for (boardkit::CTestCard* card : {starting, started}) {
        const std::string backup = CDualBackupParamStore(card).getBackupDir();
        for (const std::string& path : {card->getStorePath(), backup + "_backup", backup + "_backup1"}) {
            fs::remove(path, ec);
        }
    }
}

}  // namespace
