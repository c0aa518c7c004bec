#include "runtime/utils/CShareBudget.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
// Share 100 per host, 250 in all.
class ShareBudget : public ::testing::Test {
protected:
    CShareBudget budget{100, 250};
};
}  // namespace

TEST_F(ShareBudget, AHostPastItsShareIsRefusedWhileOthersStillTake)
{
    EXPECT_TRUE(budget.tryTake(1, 60));
    EXPECT_TRUE(budget.tryTake(1, 40));  // exactly its share
    EXPECT_FALSE(budget.tryTake(1, 1));
    EXPECT_FALSE(budget.hasRoom(1, 1));
    EXPECT_EQ(budget.held(1), 100u);
    // Another host is not held back by the first one's share.
    EXPECT_TRUE(budget.tryTake(2, 100));
    EXPECT_EQ(budget.heldInAll(), 200u);
}

TEST_F(ShareBudget, TheTotalHoldsBackEveryHostOnceFull)
{
    ASSERT_TRUE(budget.tryTake(1, 100));
    ASSERT_TRUE(budget.tryTake(2, 100));
    EXPECT_FALSE(budget.tryTake(3, 51));  // would pass 250 in all
    EXPECT_TRUE(budget.tryTake(3, 50));
    EXPECT_FALSE(budget.tryTake(4, 1));
    budget.give(1, 30);
    EXPECT_TRUE(budget.tryTake(4, 30));
    EXPECT_EQ(budget.heldInAll(), 250u);
}

TEST_F(ShareBudget, OneAmountLargerThanAShareStillPassesForAHostThatHoldsNothing)
{
    // A single answer larger than a share must leave: its host holds nothing, the total has room.
    EXPECT_TRUE(budget.tryTake(1, 180));
    EXPECT_TRUE(budget.overShare(1));
    EXPECT_FALSE(budget.tryTake(1, 1));
    // Not when the total has no room for it.
    EXPECT_FALSE(budget.tryTake(2, 180));
    // An empty budget admits anything once, or nothing larger than the total could ever pass.
    CShareBudget empty(100, 250);
    EXPECT_TRUE(empty.tryTake(9, 400));
    EXPECT_TRUE(empty.overTotal());
    EXPECT_FALSE(empty.tryTake(8, 1));
}

TEST_F(ShareBudget, GivingBackNeverGoesBelowWhatWasTaken)
{
    budget.take(1, 10);
    budget.give(1, 25);  // more than it holds
    budget.give(7, 5);   // a host that holds nothing
    EXPECT_EQ(budget.held(1), 0u);
    EXPECT_EQ(budget.heldInAll(), 0u);
    EXPECT_EQ(budget.hosts(), 0u);
    // And the total is still whole for the others.
    EXPECT_TRUE(budget.tryTake(2, 100));
    EXPECT_TRUE(budget.tryTake(3, 100));
    EXPECT_TRUE(budget.tryTake(4, 50));
}

TEST_F(ShareBudget, TakeCountsPastTheBoundsAndTheLargestHolderIsNamed)
{
    EXPECT_FALSE(budget.largestHolder().has_value());
    budget.take(5, 90);
    budget.take(5, 90);  // a later piece of what was admitted: counted, whatever it costs
    budget.take(3, 20);
    budget.take(4, 180);
    EXPECT_TRUE(budget.overShare(5));
    EXPECT_TRUE(budget.overTotal());
    const auto largest = budget.largestHolder();
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->first, 4u);  // ties go to the lowest key
    EXPECT_EQ(largest->second, 180u);
    budget.reset();
    EXPECT_EQ(budget.heldInAll(), 0u);
    EXPECT_FALSE(budget.largestHolder().has_value());
}

// Whether a host may add more (its next command may run): below its share, and either holding
// nothing or with the total below its bound; every give tells whoever waits.
TEST_F(ShareBudget, AHostMayAddBelowItsShareAndAnEmptyHostEvenWhenTheTotalIsFull)
{
    int gives = 0;
    budget.setOnGive([&gives] { ++gives; });
    budget.take(1, 99);
    EXPECT_TRUE(budget.admitsMore(1));
    budget.take(1, 1);
    EXPECT_FALSE(budget.admitsMore(1)) << "at its share";
    budget.take(2, 100);
    budget.take(3, 50);  // 250 in all
    EXPECT_FALSE(budget.admitsMore(3)) << "holds some, and the total is full";
    EXPECT_TRUE(budget.admitsMore(4)) << "holds nothing: never shut out by the others";
    budget.give(2, 1);
    EXPECT_TRUE(budget.admitsMore(3));
    EXPECT_EQ(gives, 1);
}

TEST_F(ShareBudget, ThreadsTakingAndGivingLeaveItEmpty)
{
    CShareBudget shared(1000, 1000000);
    std::vector<std::thread> threads;
    for (CShareBudget::Key host = 0; host < 8; ++host) {
        threads.emplace_back([&shared, host] {
            for (int i = 0; i < 10000; ++i) {
                if (shared.tryTake(host % 3, 7)) {
                    shared.give(host % 3, 7);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(shared.heldInAll(), 0u);
    EXPECT_EQ(shared.hosts(), 0u);
}
