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

// A line repeated by a periodic path: each text keeps its own minute, so one
// repeated line never hides another, and the count follows the next line.
TEST(CLogThrottle, EachTextHasItsOwnIntervalAndCount)
{
    CLogThrottle throttle(CLogThrottle::kPeriodic);
    const CLogThrottle::Clock::time_point start{1000s};
    struct Case {
        const char* text;
        std::chrono::seconds at;
        bool written;
        uint64_t heldBack;  // checked when written
    };
    const Case cases[] = {
        {"can't send spi message\n", 0s, true, 0},  {"can't set cs high\n", 0s, true, 0},
        {"can't send spi message\n", 1s, false, 0}, {"can't send spi message\n", 59s, false, 0},
        {"can't set cs high\n", 30s, false, 0},     {"can't send spi message\n", 60s, true, 2},
        {"can't set cs high\n", 60s, true, 1},      {"can't send spi message\n", 200s, true, 0},
    };
    for (const Case& c : cases) {
        uint64_t heldBack = 99;
        EXPECT_EQ(throttle.admit(c.text, start + c.at, heldBack), c.written) << c.text << c.at.count();
        if (c.written) {
            EXPECT_EQ(heldBack, c.heldBack) << c.text << c.at.count();
        }
    }
    EXPECT_EQ(CLogThrottle::withCount("can't send spi message\n", 59),
              "can't send spi message (59 like lines held back)\n");
    EXPECT_EQ(CLogThrottle::withCount("intent = am broadcast", 0), "intent = am broadcast");
}

// The texts kept apart are bounded: a flood of different texts forgets the
// oldest, whose next line is then written at once.
TEST(CLogThrottle, TheTextsKeptApartAreBounded)
{
    CLogThrottle throttle(CLogThrottle::kPeriodic);
    const CLogThrottle::Clock::time_point start{1000s};
    uint64_t heldBack = 0;
    EXPECT_TRUE(throttle.admit("first", start, heldBack));
    for (std::size_t i = 0; i < CLogThrottle::kMaxTexts; ++i) {
        EXPECT_TRUE(throttle.admit("line " + std::to_string(i), start + 1s, heldBack));
    }
    EXPECT_TRUE(throttle.admit("first", start + 2s, heldBack));
    EXPECT_FALSE(throttle.admit("line " + std::to_string(CLogThrottle::kMaxTexts - 1), start + 2s, heldBack));
}
