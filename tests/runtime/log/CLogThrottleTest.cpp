#include "runtime/log/CLogThrottle.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(CLogThrottle, OneLinePerIntervalAndTheNextOneCarriesTheCountHeldBack)
{
    CLogThrottle throttle(1s);
    const CLogThrottle::Clock::time_point start{100s};
    struct Case {
        std::chrono::milliseconds at;
        bool written;
        uint64_t heldBack;  // checked when written
    };
    const Case cases[] = {
        {0ms, true, 0}, {1ms, false, 0}, {999ms, false, 0}, {1000ms, true, 2}, {1500ms, false, 0}, {5000ms, true, 1},
    };
    for (const Case& c : cases) {
        uint64_t heldBack = 99;
        EXPECT_EQ(throttle.admit(start + c.at, heldBack), c.written) << c.at.count();
        if (c.written) {
            EXPECT_EQ(heldBack, c.heldBack) << c.at.count();
        }
    }
}
