/*
 * Three reader and three writer threads contend for one RWLock while atomic counters, raised and
 * lowered inside the guarded sections, show who is in. A reader that meets a writer, or a writer
 * that meets anyone, sets a flag that is checked after the joins.
 */
#include "runtime/message/RWLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(RWLockTest, WritersAreAloneAndReadersShare)
{
    RWLock lock;
    std::atomic<int> readersIn{0};
    std::atomic<int> writersIn{0};
    std::atomic<bool> violated{false};
    long long guarded = 0;  // written by writers only, read by readers
    constexpr int kRounds = 2000;

    auto reader = [&] {
        for (int i = 0; i < kRounds; ++i) {
            RWLockReadGuard guard(lock);
            readersIn.fetch_add(1);
            if (writersIn.load() != 0) {
                violated = true;
            }
            volatile long long value = guarded;
            (void)value;
            readersIn.fetch_sub(1);
        }
    };
    auto writer = [&] {
        for (int i = 0; i < kRounds; ++i) {
            RWLockWriteGuard guard(lock);
            if (writersIn.fetch_add(1) != 0 || readersIn.load() != 0) {
                violated = true;
            }
            // A plain increment: two writers inside at once could lose updates and leave less than
            // 3 * 2000 = 6000.
            ++guarded;
            writersIn.fetch_sub(1);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back(reader);
        threads.emplace_back(writer);
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_FALSE(violated);
    EXPECT_EQ(guarded, 3LL * kRounds);
}
