#include "core/output/COutputPacer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace {
using TimePoint = COutputPacer::Clock::time_point;
}

// What a worker does between pauses (its work, or how late it woke) and the
// deadline the next pause must sleep to.
TEST(OutputPacer, PausesKeepTheirPeriodAndStartAfreshWhenBehind)
{
    const TimePoint t0{1000000us};
    TimePoint now = t0;
    std::chrono::microseconds late{0};
    std::vector<TimePoint> sleptTo;
    COutputPacer pacer([&] { return now; },
                       [&](TimePoint deadline) {
                           sleptTo.push_back(deadline);
                           now = std::max(now, deadline) + late;
                       });

    struct Step {
        std::chrono::microseconds before;  // work since the previous pause ended
        std::chrono::microseconds late;    // how late this pause's sleep returns
        std::chrono::microseconds length;
        std::chrono::microseconds deadline;  // from t0
    };
    const Step steps[] = {
        {0us, 0us, 100us, 100us},      // first pause: a full one from now
        {20us, 0us, 100us, 200us},     // the work comes out of the pause
        {99us, 0us, 100us, 300us},     // almost all of it
        {100us, 0us, 100us, 500us},    // a whole pause behind: a full pause, no catching up
        {5000us, 0us, 200us, 5700us},  // after waiting for frames
        {30us, 40us, 200us, 5900us},   // this sleep returns 40 µs late ...
        {10us, 0us, 100us, 6000us},    // ... and the lateness comes out of the next pause
        {0us, 150us, 100us, 6100us},   // woke more than a pause late ...
        {0us, 0us, 100us, 6350us},     // ... the next pause is a full one again
    };
    for (const auto& step : steps) {
        now += step.before;
        late = step.late;
        const TimePoint deadline = pacer.pause(step.length);
        EXPECT_EQ(deadline, t0 + step.deadline) << (step.deadline.count());
        ASSERT_FALSE(sleptTo.empty());
        EXPECT_EQ(sleptTo.back(), deadline);
    }
    EXPECT_EQ(sleptTo.size(), std::size(steps));
}

TEST(OutputPacer, RealPauseSleepsToItsDeadlineOnTheMonotonicClock)
{
    COutputPacer::useFineTimerSlack();
    COutputPacer pacer;
    for (int i = 0; i < 3; ++i) {
        const TimePoint deadline = pacer.pause(100us);
        EXPECT_GE(COutputPacer::Clock::now(), deadline);
    }
}
