// The host-frame thread with a gate on answers waiting: a host past its share of the budget has
// its turn pass without its command running, while the other hosts go on; a give-back that
// leaves it room brings its turn back, with no polling; a notice is never held back.
#include "core/libevent/CHostFrameThread.h"
#include "runtime/utils/CShareBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {
using namespace std::chrono_literals;

class HostFrameThreadRoom : public ::testing::Test {
protected:
    HostFrameThreadRoom()
    {
        budget.setOnGive([this] { thread.reviewWaiting(); });
        thread.setGate([this](CHostFrameThread::Key host) { return budget.admitsMore(host); });
        thread.start();
    }
    ~HostFrameThreadRoom() override { thread.stop(); }

    std::function<void()> task(std::string name)
    {
        return [this, name = std::move(name)] {
            std::lock_guard<std::mutex> lock(mutex);
            ran.push_back(name);
            changed.notify_all();
        };
    }
    bool ranNow(const std::string& name)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return std::find(ran.begin(), ran.end(), name) != ran.end(); });
    }
    std::vector<std::string> ranSoFar()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ran;
    }

    // A share of 100 per host, 250 in all.
    CShareBudget budget{100, 250};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> ran;
    CHostFrameThread thread;
};
}  // namespace

TEST_F(HostFrameThreadRoom, AHostPastItsShareWaitsWhileOthersRunAndResumesWhenItsAnswersLeave)
{
    budget.take(1, 100);  // host 1 holds its share
    ASSERT_TRUE(thread.post(1, task("a1")));
    ASSERT_TRUE(thread.post(1, task("a2")));
    ASSERT_TRUE(thread.post(2, task("b1")));
    ASSERT_TRUE(thread.post(2, task("b2")));
    ASSERT_TRUE(ranNow("b2"));
    // One more of host 2 behind a round of turns: host 1 had its turns and passed them.
    ASSERT_TRUE(thread.post(2, task("b3")));
    ASSERT_TRUE(ranNow("b3"));
    EXPECT_EQ(ranSoFar(), (std::vector<std::string>{"b1", "b2", "b3"}));

    budget.give(1, 1);  // below its share again: its commands run, in order
    ASSERT_TRUE(ranNow("a2"));
    EXPECT_EQ(ranSoFar(), (std::vector<std::string>{"b1", "b2", "b3", "a1", "a2"}));
}

TEST_F(HostFrameThreadRoom, AFullTotalHoldsBackTheLargestHoldersButNotAHostBelowItsPart)
{
    budget.take(1, 100);
    budget.take(2, 60);
    budget.take(3, 90);  // 250: the total; each host's part is 83
    ASSERT_TRUE(thread.post(3, task("large")));
    ASSERT_TRUE(thread.post(2, task("small")));
    ASSERT_TRUE(thread.post(4, task("empty")));
    ASSERT_TRUE(ranNow("empty")) << "a host that holds nothing is not shut out by the others";
    ASSERT_TRUE(ranNow("small")) << "a host below its part is not held back by the total";
    EXPECT_EQ(ranSoFar(), (std::vector<std::string>{"small", "empty"}));

    budget.give(1, 100);  // room in all again
    ASSERT_TRUE(ranNow("large"));
}

TEST_F(HostFrameThreadRoom, ANoticeIsNotHeldBackAndAStopForgetsTheHeldHosts)
{
    budget.take(5, 200);
    ASSERT_TRUE(thread.post(5, task("closed"), CHostFrameThread::EKind::Notice));
    ASSERT_TRUE(ranNow("closed"));
    ASSERT_TRUE(thread.post(5, task("command")));
    ASSERT_TRUE(thread.post(6, task("other")));
    ASSERT_TRUE(ranNow("other"));
    EXPECT_EQ(thread.stop(), 1u) << "the held command is dropped with the queue";

    // Started anew, nothing is held from before: the host's new command waits for its own room.
    thread.start();
    budget.give(5, 200);
    ASSERT_TRUE(thread.post(5, task("again")));
    ASSERT_TRUE(ranNow("again"));
    const std::vector<std::string> all = ranSoFar();
    EXPECT_EQ(std::count(all.begin(), all.end(), std::string("command")), 0);
}
