#include "runtime/utils/CMiscUtils.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace {
struct SPolicy {
    int policy = -1;
    int priority = -1;
};

// Asks the kernel: the C library's own record of a thread's policy is copied
// from its creator and can differ from what the thread really runs with.
SPolicy currentPolicy()
{
    SPolicy result;
    sched_param param{};
    result.policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    sched_getparam(0, &param);
    result.priority = param.sched_priority;
    return result;
}
}  // namespace

// The real-time priority is for the calling thread (the event loop) only: a
// thread it starts afterwards must run with the normal policy, or the worker
// and timer threads would compete with the loop at the highest priority.
TEST(CMiscUtilsTest, RealTimePriorityStaysWithTheCallingThread)
{
    SPolicy caller;
    SPolicy child;
    std::thread outer([&] {
        CMiscUtils::setThreadPriority(99);
        caller = currentPolicy();
        std::thread inner([&] { child = currentPolicy(); });
        inner.join();
    });
    outer.join();
    if (caller.policy != SCHED_FIFO) {
        GTEST_SKIP() << "real-time scheduling is not permitted here";
    }
    EXPECT_EQ(caller.priority, 99);
    EXPECT_EQ(child.policy, SCHED_OTHER);
    EXPECT_EQ(child.priority, 0);
}
