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

// Whether a host may go on (its next command may run): below its share, and either the total below
// its bound or the host below its part of the total (the total divided among the hosts that hold),
// so that a full total holds back the largest holders first and never a host that holds little.
// Taking stays within the total. Each budget the service keeps, with its own share and total, in
// one table: the answers waiting for a host (8 MiB / 32 MiB), the packets held for split commands
// (4 MiB / 32 MiB), the datagrams waiting for their turn (256 KiB / 8 MiB) and the drawings of the
// whole device (one key, 64 MiB).
TEST(ShareBudgetAdmission, AFullTotalHoldsBackTheLargestHoldersAndNeverAHostBelowItsPart)
{
    constexpr std::size_t KiB = 1024;
    constexpr std::size_t MiB = 1024 * KiB;
    struct SCase {
        const char* what;
        std::size_t share;
        std::size_t total;
        std::vector<std::pair<CShareBudget::Key, std::size_t>> held;
        CShareBudget::Key asking;
        std::size_t amount;  // what the asking host would take
        bool admits;
        bool takes;
    };
    // Ten hosts that never read hold 3.3 MiB each (33 of 32 MiB), beside hosts 20 and 21.
    std::vector<std::pair<CShareBudget::Key, std::size_t>> tenDeaf;
    for (CShareBudget::Key host = 1; host <= 10; ++host) {
        tenDeaf.emplace_back(host, 33 * MiB / 10);
    }
    auto with = [](std::vector<std::pair<CShareBudget::Key, std::size_t>> held, CShareBudget::Key host,
                   std::size_t amount) {
        held.emplace_back(host, amount);
        return held;
    };
    std::vector<std::pair<CShareBudget::Key, std::size_t>> eightFull;
    for (CShareBudget::Key host = 1; host <= 8; ++host) {
        eightFull.emplace_back(host, 4 * MiB);
    }
    std::vector<std::pair<CShareBudget::Key, std::size_t>> senders;
    for (CShareBudget::Key host = 1; host <= 32; ++host) {
        senders.emplace_back(host, 256 * KiB);
    }
    const std::vector<SCase> cases = {
        // Answers waiting: 8 MiB a host, 32 MiB in all.
        {"answers, total full, a reader holding 1 MiB (its part 2.9)", 8 * MiB, 32 * MiB, with(tenDeaf, 20, 1 * MiB),
         20, 64 * KiB, true, false},
        {"answers, total full, a reader holding just under its part", 8 * MiB, 32 * MiB,
         with(tenDeaf, 20, 32 * MiB / 11 - 1), 20, 1, true, false},
        {"answers, total full, a host never reading at 3.3 MiB (its part 2.9)", 8 * MiB, 32 * MiB,
         with(tenDeaf, 20, 1 * MiB), 3, 1, false, false},
        {"answers, total full, a host holding nothing", 8 * MiB, 32 * MiB, tenDeaf, 21, 8 * MiB, true, false},
        {"answers, total not full, a host at its share",
         8 * MiB,
         32 * MiB,
         {{1, 8 * MiB}, {2, 1 * MiB}},
         1,
         1,
         false,
         false},
        {"answers, total not full, a host below its share",
         8 * MiB,
         32 * MiB,
         {{1, 8 * MiB}, {2, 1 * MiB}},
         2,
         1 * MiB,
         true,
         true},
        {"answers, total full, the largest of three waits",
         32 * MiB,
         32 * MiB,
         {{1, 20 * MiB}, {2, 10 * MiB}, {3, 2 * MiB}},
         1,
         1,
         false,
         false},
        {"answers, total full, the middle one of three is below its part",
         32 * MiB,
         32 * MiB,
         {{1, 20 * MiB}, {2, 10 * MiB}, {3, 2 * MiB}},
         2,
         1,
         true,
         false},
        {"answers, total full, two even halves both wait",
         32 * MiB,
         32 * MiB,
         {{1, 16 * MiB}, {2, 16 * MiB}},
         2,
         1,
         false,
         false},
        // Held packets: 4 MiB a host, 32 MiB in all; the reassembler takes or pushes out.
        {"held packets, eight hosts at their shares, a ninth", 4 * MiB, 32 * MiB, eightFull, 9, 300, true, false},
        {"held packets, total full, a host at its share", 4 * MiB, 32 * MiB, eightFull, 8, 300, false, false},
        {"held packets, room in all, a host below its share",
         4 * MiB,
         32 * MiB,
         {{1, 4 * MiB}, {2, 1 * MiB}},
         2,
         300,
         true,
         true},
        // Datagrams waiting: 256 KiB a sender, 8 MiB in all.
        {"datagrams, 32 senders fill it, a sender holding 1 KiB", 256 * KiB, 8 * MiB, with(senders, 40, 1 * KiB), 40,
         400, true, false},
        {"datagrams, 32 senders fill it, one of them", 256 * KiB, 8 * MiB, with(senders, 40, 1 * KiB), 7, 400, false,
         false},
        // Drawings: one key, the whole device's 64 MiB.
        {"drawings, 60 of 64 MiB drawing, 8 MiB more", 64 * MiB, 64 * MiB, {{0, 60 * MiB}}, 0, 8 * MiB, true, false},
        {"drawings, 60 of 64 MiB drawing, 4 MiB more", 64 * MiB, 64 * MiB, {{0, 60 * MiB}}, 0, 4 * MiB, true, true},
        {"drawings, all 64 MiB drawing", 64 * MiB, 64 * MiB, {{0, 64 * MiB}}, 0, 1, false, false},
        {"drawings, nothing drawing, more than all of it", 64 * MiB, 64 * MiB, {}, 0, 100 * MiB, true, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CShareBudget budget(c.share, c.total);
        for (const auto& [host, amount] : c.held) {
            budget.take(host, amount);
        }
        EXPECT_EQ(budget.admitsMore(c.asking), c.admits);
        EXPECT_EQ(budget.hasRoom(c.asking, c.amount), c.takes);
        const std::size_t before = budget.heldInAll();
        EXPECT_EQ(budget.tryTake(c.asking, c.amount), c.takes);
        EXPECT_EQ(budget.heldInAll(), before + (c.takes ? c.amount : 0));
    }
}

// Every give tells whoever waits, and a host held back goes on once the others gave.
TEST_F(ShareBudget, AHostHeldBackGoesOnOnceTheOthersGive)
{
    int gives = 0;
    budget.setOnGive([&gives] { ++gives; });
    budget.take(1, 99);
    EXPECT_TRUE(budget.admitsMore(1));
    budget.take(1, 1);
    EXPECT_FALSE(budget.admitsMore(1)) << "at its share";
    budget.take(2, 60);
    budget.take(3, 90);  // 250 in all: the part is 83
    EXPECT_FALSE(budget.admitsMore(3)) << "holds more than its part, and the total is full";
    EXPECT_TRUE(budget.admitsMore(2)) << "below its part";
    EXPECT_TRUE(budget.admitsMore(4)) << "holds nothing: never shut out by the others";
    budget.give(1, 1);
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
