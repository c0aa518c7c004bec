// The device's drawing budget with a pool that runs nothing until the test says so: what fits
// starts, what does not waits on no thread and starts, in order, when a drawing ends; what runs at
// once never passes the budget; one drawing larger than the budget runs alone.
#include "module/og/osd/CDrawingBudget.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A pool that keeps the work handed to it; the test runs it, one at a time, in any order.
class HeldPool {
public:
    explicit HeldPool(CDrawingBudget& budget)
    {
        budget.setStartForTesting([this](CDrawingBudget::Work work) {
            if (refuse) {
                return false;
            }
            held.push_back(std::move(work));
            return true;
        });
    }
    // Runs the work handed over `index`-th of those still held.
    void runOne(std::size_t index = 0)
    {
        CDrawingBudget::Work work = std::move(held.at(index));
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(index));
        work();
    }
    std::deque<CDrawingBudget::Work> held;
    bool refuse = false;
};

TEST(DrawingBudget, DrawingsPastTheBudgetWaitOnNoThreadAndStartInOrderAsOthersEnd)
{
    CDrawingBudget budget(64 * kMiB);
    HeldPool pool(budget);
    std::vector<std::string> ran;
    const auto drawing = [&](std::string name) { return [&ran, name] { ran.push_back(name); }; };

    ASSERT_TRUE(budget.run(30 * kMiB, drawing("a")));
    ASSERT_TRUE(budget.run(30 * kMiB, drawing("b")));
    ASSERT_TRUE(budget.run(30 * kMiB, drawing("c")));  // 90 MiB would pass 64: waits
    ASSERT_TRUE(budget.run(1 * kMiB, drawing("d")));   // fits, but goes after the one that waits
    EXPECT_EQ(pool.held.size(), 2u) << "only what fits is handed to a thread";
    EXPECT_EQ(budget.waiting(), 2u);
    EXPECT_EQ(budget.heldInAll(), 60 * kMiB);

    pool.runOne(1);  // b ends: c and then d fit
    EXPECT_EQ(ran, std::vector<std::string>{"b"});
    EXPECT_EQ(budget.waiting(), 0u);
    EXPECT_EQ(pool.held.size(), 3u);
    EXPECT_EQ(budget.heldInAll(), 61 * kMiB);
    while (!pool.held.empty()) {
        EXPECT_LE(budget.heldInAll(), 64 * kMiB);
        pool.runOne();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"b", "a", "c", "d"}));
    EXPECT_EQ(budget.heldInAll(), 0u) << "every drawing gave its bytes back";
}

TEST(DrawingBudget, ALargerDrawingRunsAloneAndWorkThatDrawsNothingNeverWaits)
{
    CDrawingBudget budget(64 * kMiB);
    HeldPool pool(budget);
    int done = 0;
    const auto count = [&done] { ++done; };
    ASSERT_TRUE(budget.run(10 * kMiB, count));
    ASSERT_TRUE(budget.run(100 * kMiB, count));  // waits until nothing else draws
    ASSERT_TRUE(budget.run(0, count));           // a move: no drawing, handed over at once
    EXPECT_EQ(pool.held.size(), 2u);
    EXPECT_EQ(budget.waiting(), 1u);
    pool.runOne(1);  // the one of 0 bytes
    EXPECT_EQ(budget.waiting(), 1u);
    pool.runOne();  // the 10 MiB end: the large one starts alone
    EXPECT_EQ(budget.heldInAll(), 100 * kMiB);
    ASSERT_TRUE(budget.run(1 * kMiB, count));
    EXPECT_EQ(budget.waiting(), 1u) << "nothing runs beside a drawing past the budget";
    pool.runOne();
    pool.runOne();
    EXPECT_EQ(done, 4);
    EXPECT_EQ(budget.heldInAll(), 0u);
}

TEST(DrawingBudget, WorkThatThrowsOrFindsNoThreadGivesItsBytesBack)
{
    CDrawingBudget budget(64 * kMiB);
    HeldPool pool(budget);
    ASSERT_TRUE(budget.run(40 * kMiB, [] { throw std::runtime_error("font gone"); }));
    ASSERT_TRUE(budget.run(40 * kMiB, [] {}));
    pool.refuse = true;  // the pool stops before the waiting one is handed over: it is dropped
    pool.runOne();
    EXPECT_EQ(budget.heldInAll(), 0u);
    EXPECT_EQ(budget.waiting(), 0u);
    EXPECT_FALSE(budget.run(10 * kMiB, [] {})) << "not handed over: the caller is told";
    EXPECT_EQ(budget.heldInAll(), 0u);
}

TEST(DrawingBudget, TheQueueOfWaitingDrawingsIsBounded)
{
    CDrawingBudget budget(64 * kMiB);
    HeldPool pool(budget);
    ASSERT_TRUE(budget.run(64 * kMiB, [] {}));
    for (std::size_t i = 0; i < CDrawingBudget::kMaxWaiting; ++i) {
        ASSERT_TRUE(budget.run(1 * kMiB, [] {}));
    }
    EXPECT_FALSE(budget.run(1 * kMiB, [] {}));
    EXPECT_EQ(budget.waiting(), CDrawingBudget::kMaxWaiting);
    while (!pool.held.empty()) {
        pool.runOne();
    }
    EXPECT_EQ(budget.heldInAll(), 0u);
}

}  // namespace
