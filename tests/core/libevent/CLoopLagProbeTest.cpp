// The loop-lag probe: percentiles of its histogram from known samples, and the callback that held
// a loop longest named for its window.
#include "core/libevent/CLoopLagProbe.h"
#include "core/libevent/CallbackGuard.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <event2/event.h>
#include <event2/thread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;

struct SLagCase {
    const char* name;
    std::vector<std::pair<int64_t, int>> samples;  // value in us, how many times
    int64_t p50, p99, p999, max;
};

CLoopLagHistogram histogramOf(const SLagCase& lagCase)
{
    CLoopLagHistogram histogram;
    for (const auto& [value, times] : lagCase.samples) {
        for (int i = 0; i < times; ++i) {
            histogram.add(value);
        }
    }
    return histogram;
}

// Within the histogram's resolution: a thirty-second of the value, exact below 64 us.
void expectNear(int64_t actual, int64_t expected, const char* what)
{
    EXPECT_LE(std::abs(actual - expected), expected / 32) << what << ": " << actual << " for " << expected;
}
}  // namespace

TEST(LoopLagHistogram, PercentilesOfKnownSamples)
{
    std::vector<std::pair<int64_t, int>> ramp;
    for (int64_t v = 1; v <= 1000; ++v) {
        ramp.emplace_back(v, 1);
    }
    const SLagCase cases[] = {
        {"empty", {}, 0, 0, 0, 0},
        {"one value", {{42, 5}}, 42, 42, 42, 42},
        {"small values are exact", {{3, 50}, {7, 49}, {9, 1}}, 3, 7, 9, 9},
        {"a ramp of 1..1000 us", ramp, 500, 990, 999, 1000},
        // Ten stalls in ten thousand: below the 99.9th percentile, and the maximum.
        {"rare stalls", {{10, 9990}, {50000, 10}}, 10, 10, 10, 50000},
        // Eleven: the 99.9th percentile is a stall.
        {"stalls at the 99.9th percentile", {{10, 9989}, {50000, 11}}, 10, 10, 50000, 50000},
        {"a negative lag counts as none", {{-5, 1}}, 0, 0, 0, 0},
    };
    for (const SLagCase& lagCase : cases) {
        SCOPED_TRACE(lagCase.name);
        const CLoopLagHistogram histogram = histogramOf(lagCase);
        expectNear(histogram.percentile(0.50), lagCase.p50, "p50");
        expectNear(histogram.percentile(0.99), lagCase.p99, "p99");
        expectNear(histogram.percentile(0.999), lagCase.p999, "p99.9");
        EXPECT_EQ(histogram.max(), lagCase.max);
    }
}

TEST(LoopLagHistogram, ClearStartsAgainFromNothing)
{
    CLoopLagHistogram histogram;
    histogram.add(70000);
    histogram.clear();
    histogram.add(12);
    EXPECT_EQ(histogram.count(), 1u);
    EXPECT_EQ(histogram.percentile(0.999), 12);
    EXPECT_EQ(histogram.max(), 12);
}

class LoopLagProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        evthread_use_pthreads();
        m_base = event_base_new();
        ASSERT_NE(m_base, nullptr);
        evthread_make_base_notifiable(m_base);
        m_probe.start(m_base);
        m_loop = std::thread([this] { event_base_loop(m_base, EVLOOP_NO_EXIT_ON_EMPTY); });
        // From its first sample on, the probe knows the loop's thread.
        ASSERT_TRUE(eventually([this] { return m_probe.samples() != 0; }));
    }
    void TearDown() override
    {
        event_base_loopbreak(m_base);
        m_loop.join();
        m_probe.stop();
        event_base_free(m_base);
    }

    // Runs a guarded callback named `name` on the loop that takes `duration`; the time its body
    // really took, in microseconds (a loaded machine may stretch even an empty one).
    int64_t runOnLoop(const char* name, std::chrono::microseconds duration)
    {
        struct Job {
            const char* name;
            std::chrono::microseconds duration;
            std::atomic<bool>* done;
            int64_t tookUs;
        };
        std::atomic<bool> done{false};
        Job job{name, duration, &done, 0};
        const timeval now{0, 0};
        event_base_once(
            m_base, -1, EV_TIMEOUT,
            [](evutil_socket_t, short, void* arg) {
                auto* job = static_cast<Job*>(arg);
                libeventGuard::guarded("test", job->name, [job] {
                    // The stall itself: the loop is held for a known time.
                    const auto start = std::chrono::steady_clock::now();
                    std::this_thread::sleep_for(job->duration);
                    job->tookUs =
                        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                            .count();
                });
                *job->done = true;
            },
            &job, &now);
        EXPECT_TRUE(eventually([&] { return done.load(); }));
        return job.tookUs;
    }

    // Returns once the loop has run its timers due by now, the probe's among them: an untimed
    // callback due 5 ms later runs after every timer that expired before it.
    void letTheProbeTimerRun()
    {
        std::atomic<bool> done{false};
        const timeval later{0, 5000};
        event_base_once(
            m_base, -1, EV_TIMEOUT,
            [](evutil_socket_t, short, void* arg) { *static_cast<std::atomic<bool>*>(arg) = true; }, &done, &later);
        EXPECT_TRUE(eventually([&] { return done.load(); }));
    }

    CLoopLagProbe m_probe{2ms, 1h};
    event_base* m_base = nullptr;
    std::thread m_loop;
};

TEST_F(LoopLagProbe, TheCallbackThatHeldTheLoopLongestIsNamedWithItsStall)
{
    m_probe.closeWindow();
    // The short callbacks first: the slow one is made far longer than they really took, so that it
    // is the longest however the machine stretched them.
    const int64_t shortUs = std::max(runOnLoop("shortCallback", 0ms), runOnLoop("shortCallback", 1ms));
    const std::chrono::microseconds slow = 40ms + 4 * std::chrono::microseconds(shortUs);
    runOnLoop("slowCallback", slow);
    letTheProbeTimerRun();
    const CLoopLagProbe::SWindow window = m_probe.closeWindow();
    EXPECT_EQ(window.longestCallback, "test slowCallback") << "the short ones took up to " << shortUs << " us";
    EXPECT_GE(window.longestCallbackUs, slow.count());
    EXPECT_LT(window.longestCallbackUs, 10'000'000);
    // It slept: the loop waited, it did not work.
    EXPECT_LT(window.longestCallbackCpuUs, window.longestCallbackUs / 2);
    // The probe's timer, due every 2 ms, waited for the stall: at least 38 ms late once.
    EXPECT_GE(window.lag.max(), 38000);
    EXPECT_NE(window.toString().find("longest callback test slowCallback"), std::string::npos) << window.toString();

    // A new window knows nothing of the old stall.
    const int64_t nextUs = runOnLoop("shortCallback", 0ms);
    const CLoopLagProbe::SWindow next = m_probe.closeWindow();
    EXPECT_EQ(next.longestCallback, "test shortCallback");
    if (nextUs * 2 < window.longestCallbackUs) {
        EXPECT_LT(next.longestCallbackUs, window.longestCallbackUs);
    }
}

TEST_F(LoopLagProbe, CallbacksOnOtherThreadsAreNotTimed)
{
    m_probe.closeWindow();
    libeventGuard::guarded("test", "offLoop", [] { std::this_thread::sleep_for(5ms); });
    EXPECT_EQ(m_probe.closeWindow().longestCallback, "");
}

TEST_F(LoopLagProbe, AWindowEndsOnTheLoopAndReachesItsSink)
{
    std::atomic<int> windows{0};
    m_probe.setWindowSink([&](const CLoopLagProbe::SWindow& window) {
        if (window.lag.count() != 0) {
            ++windows;
        }
    });
    m_probe.setWindow(10ms);
    EXPECT_TRUE(eventually([&] { return windows.load() >= 2; }));
    m_probe.setWindowSink(nullptr);
}
