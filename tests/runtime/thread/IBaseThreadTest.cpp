#include "runtime/thread/IBaseThread.h"

#include "tests/runtime/thread/TestWait.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace {

// Each pass takes one permit and waits while there is none, so the test decides exactly how many
// passes run and can hold a pass in the middle.
class PermitThread : public IBaseThread {
public:
    ~PermitThread() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
        }
        m_cond.notify_all();
        deleteThread();
    }

    void grant(int n)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_permits += n;
        }
        m_cond.notify_all();
    }
    int finished() const { return m_finished.value(); }
    std::string threadName() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threadName;
    }

    testwait::Counter started;
    testwait::Counter pauses;
    testwait::Counter resumes;

protected:
    void ThreadRun() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        m_threadName = name;
        lock.unlock();
        started.add();
        lock.lock();
        m_cond.wait(lock, [this] { return m_permits > 0 || m_closing; });
        if (m_permits > 0) {
            --m_permits;
        }
        lock.unlock();
        m_finished.add();
    }
    void pauseThread_callBack() override { pauses.add(); }
    void resumeThread_callBack() override { resumes.add(); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_permits = 0;
    bool m_closing = false;
    std::string m_threadName;
    testwait::Counter m_finished;
};

TEST(IBaseThreadTest, StartedPausedRunsNoPassUntilResumed)
{
    PermitThread t;
    t.startThread(false, ThreadOpt_NoWait);
    EXPECT_TRUE(t.threadIsRunning());
    EXPECT_TRUE(t.threadIsPause());

    ASSERT_TRUE(t.pauses.waitAtLeast(1));  // the thread reached its paused wait
    EXPECT_EQ(t.started.value(), 0);

    t.resumeThread(ThreadOpt_NoWait);
    t.grant(1);
    ASSERT_TRUE(t.started.waitAtLeast(1));
    EXPECT_GE(t.resumes.value(), 1);
    // Named after the class's run-time type name, cut to what the kernel keeps.
    EXPECT_EQ(t.threadName(), std::string(typeid(PermitThread).name()).substr(0, 15));
}

TEST(IBaseThreadTest, PauseWithWaitReturnsOnlyAfterTheRunningPass)
{
    PermitThread t;
    t.startThread(true, ThreadOpt_NoWait);
    ASSERT_TRUE(t.started.waitAtLeast(1));  // pass 1 is held

    int finishedWhenPauseReturned = -1;
    std::thread pauser([&] {
        t.pauseThread(ThreadOpt_Wait);
        finishedWhenPauseReturned = t.finished();
    });
    ASSERT_TRUE(testwait::until([&] { return t.threadIsPause(); }));  // the pauser is inside the call
    t.grant(1);
    pauser.join();
    EXPECT_EQ(finishedWhenPauseReturned, 1);

    // Paused before its next pass.
    ASSERT_TRUE(t.pauses.waitAtLeast(1));
    EXPECT_EQ(t.started.value(), 1);
}

TEST(IBaseThreadTest, PauseWithoutWaitReturnsWhileAPassRuns)
{
    PermitThread t;
    t.startThread(true, ThreadOpt_NoWait);
    ASSERT_TRUE(t.started.waitAtLeast(1));

    auto pause = std::async(std::launch::async, [&] { t.pauseThread(ThreadOpt_NoWait); });
    const bool returnedAtOnce = pause.wait_for(testwait::kBound) == std::future_status::ready;
    t.grant(1);  // frees the pass whatever happened, so the test cannot hang
    pause.wait();
    EXPECT_TRUE(returnedAtOnce);
    ASSERT_TRUE(t.pauses.waitAtLeast(1));  // the held pass ends, then the thread pauses
    EXPECT_EQ(t.finished(), 1);
    EXPECT_EQ(t.started.value(), 1);
}

TEST(IBaseThreadTest, DeleteStopsAPausedThreadWithoutAnotherPassAndStartMakesANewOne)
{
    PermitThread t;
    t.startThread(true, ThreadOpt_NoWait);
    t.grant(2);
    ASSERT_TRUE(t.started.waitAtLeast(3));  // passes 1 and 2 done, pass 3 held
    t.pauseThread(ThreadOpt_NoWait);
    t.grant(1);
    ASSERT_TRUE(t.pauses.waitAtLeast(1));

    t.grant(1);  // would be taken by a pass started on the way out
    t.deleteThread();
    EXPECT_FALSE(t.threadIsRunning());
    EXPECT_FALSE(t.threadIsPause());
    EXPECT_EQ(t.started.value(), 3);

    // Starting again after the delete makes a new thread that runs passes.
    t.startThread(true, ThreadOpt_NoWait);
    EXPECT_TRUE(t.threadIsRunning());
    ASSERT_TRUE(t.started.waitAtLeast(4));
}

TEST(IBaseThreadTest, StartThreadOnAnExistingThreadSetsPauseOrRun)
{
    PermitThread t;
    t.startThread(true, ThreadOpt_NoWait);
    ASSERT_TRUE(t.started.waitAtLeast(1));

    // runNow false on a running thread pauses it after the current pass; ThreadOpt_Wait waits for it.
    std::thread starter([&] { t.startThread(false, ThreadOpt_Wait); });
    ASSERT_TRUE(testwait::until([&] { return t.threadIsPause(); }));
    t.grant(1);
    starter.join();
    EXPECT_EQ(t.finished(), 1);
    ASSERT_TRUE(t.pauses.waitAtLeast(1));

    // A second creatThread while it runs changes nothing.
    t.creatThread(true);
    EXPECT_TRUE(t.threadIsPause());

    t.startThread(true, ThreadOpt_NoWait);
    t.grant(1);
    ASSERT_TRUE(t.started.waitAtLeast(2));
    EXPECT_GE(t.resumes.value(), 1);
}

}  // namespace

namespace {

// A thread that ends itself on the pass the test chooses: by throwing, or by deleteThread.
class SelfEndingThread : public IBaseThread {
public:
    enum class End { Throw, Delete };
    explicit SelfEndingThread(End how) : m_how(how) {}
    ~SelfEndingThread() override { deleteThread(); }

    // The next pass ends the thread.
    void endOnNextPass() { m_endNext = true; }

    testwait::Counter passes;

protected:
    void ThreadRun() override
    {
        if (m_endNext.exchange(false)) {
            if (m_how == End::Throw) {
                throw std::runtime_error("pass failed");
            }
            deleteThread();
            passes.add();
            return;
        }
        passes.add();
        std::this_thread::yield();
    }

private:
    const End m_how;
    std::atomic<bool> m_endNext{false};
};

class IBaseThreadSelfEndTest : public ::testing::TestWithParam<SelfEndingThread::End> {};

TEST_P(IBaseThreadSelfEndTest, AThreadThatEndedByItselfStartsAgain)
{
    SelfEndingThread t(GetParam());
    t.endOnNextPass();
    t.startThread(true, ThreadOpt_NoWait);
    ASSERT_TRUE(testwait::until([&] { return !t.threadIsRunning(); }));
    const int passesWhenEnded = t.passes.value();

    // The ended thread is joined and a new one runs passes again, by both ways of starting.
    t.startThread(true, ThreadOpt_NoWait);
    EXPECT_TRUE(t.threadIsRunning());
    ASSERT_TRUE(t.passes.waitAtLeast(passesWhenEnded + 3));

    t.endOnNextPass();
    ASSERT_TRUE(testwait::until([&] { return !t.threadIsRunning(); }));
    const int passesWhenEndedAgain = t.passes.value();
    t.creatThread(true);
    EXPECT_TRUE(t.threadIsRunning());
    ASSERT_TRUE(t.passes.waitAtLeast(passesWhenEndedAgain + 3));

    t.deleteThread();
    EXPECT_FALSE(t.threadIsRunning());
}

INSTANTIATE_TEST_SUITE_P(EndedBy, IBaseThreadSelfEndTest,
                         ::testing::Values(SelfEndingThread::End::Throw, SelfEndingThread::End::Delete));

// deleteThread and then startThread from the same pass: the thread carries on, it is not doubled.
class StopAndRestartInOnePass : public IBaseThread {
public:
    ~StopAndRestartInOnePass() override { deleteThread(); }
    testwait::Counter passes;
    std::set<std::thread::id> threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

protected:
    void ThreadRun() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_threads.insert(std::this_thread::get_id());
        }
        if (passes.value() == 1) {
            deleteThread();
            startThread(true, ThreadOpt_NoWait);
        }
        passes.add();
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::thread::id> m_threads;
};

TEST(IBaseThreadTest, StartFromItsOwnPassAfterDeleteUndoesTheStop)
{
    StopAndRestartInOnePass t;
    t.startThread(true, ThreadOpt_NoWait);
    ASSERT_TRUE(t.passes.waitAtLeast(5));
    EXPECT_TRUE(t.threadIsRunning());
    EXPECT_EQ(t.threads().size(), 1U);
}

// A thread owned by an object that only the thread's own work still refers to: the pass takes the
// last outside reference out of its slot and lets it go.
class OwnedByItsWork;
struct Owner {
    ~Owner();
    std::unique_ptr<OwnedByItsWork> thread;
    std::atomic<std::thread::id>* destroyedOn = nullptr;
};

class OwnedByItsWork : public IBaseThread {
public:
    OwnedByItsWork(std::weak_ptr<Owner> owner, std::shared_ptr<Owner>* slot, std::shared_future<void> go,
                   std::atomic<int>* passEnds)
        : m_owner(std::move(owner)), m_slot(slot), m_go(std::move(go)), m_passEnds(passEnds)
    {
    }
    ~OwnedByItsWork() override { deleteThread(); }

protected:
    void ThreadRun() override
    {
        m_go.wait();
        std::shared_ptr<Owner> last;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            last = std::move(*m_slot);
        }
        last.reset();
        // The pass goes on after letting go: its object must still be there.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++*m_passEnds;
    }
    std::shared_ptr<void> keepOwnerForPass() override { return m_owner.lock(); }

private:
    std::weak_ptr<Owner> m_owner;
    std::shared_ptr<Owner>* m_slot;
    std::shared_future<void> m_go;
    std::atomic<int>* m_passEnds;
    std::mutex m_mutex;
};

Owner::~Owner()
{
    thread.reset();
    destroyedOn->store(std::this_thread::get_id());
}

TEST(IBaseThreadTest, AnOwnerLetGoByTheThreadsOwnPassGoesWithTheThreadAfterThePass)
{
    std::atomic<std::thread::id> destroyedOn{};
    std::atomic<int> passEnds{0};
    std::promise<void> go;
    auto owner = std::make_shared<Owner>();
    std::shared_ptr<Owner> slot = owner;
    owner->destroyedOn = &destroyedOn;
    owner->thread = std::make_unique<OwnedByItsWork>(owner, &slot, go.get_future().share(), &passEnds);
    std::weak_ptr<Owner> watch = owner;
    owner->thread->startThread(true, ThreadOpt_NoWait);
    // From here the slot holds the only outside reference.
    owner.reset();
    go.set_value();

    ASSERT_TRUE(testwait::until([&] { return watch.expired() && destroyedOn.load() != std::thread::id(); }));
    // Destroyed by the thread itself, once the pass that let go had ended, and without another pass.
    EXPECT_NE(destroyedOn.load(), std::this_thread::get_id());
    EXPECT_EQ(passEnds.load(), 1);
}

}  // namespace
