/*
 * Reads the time and sleeps through two replaceable function pointers, using the standard library
 * while they are null.
 */
#include "module/og/presetScenes/PresetClock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace presetclock {
namespace {
std::atomic<NowFn> s_now{nullptr};
std::atomic<SleepFn> s_sleep{nullptr};
}  // namespace

int64_t nowMs()
{
    // Loaded once into a local, so a reset from another thread cannot turn it null between test
    // and call.
    if (NowFn now = s_now.load()) {
        return now();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void sleepMs(uint32_t ms)
{
    if (SleepFn sleep = s_sleep.load()) {
        sleep(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void setForTesting(NowFn now, SleepFn sleep)
{
    s_now.store(now);
    s_sleep.store(sleep);
}

}  // namespace presetclock
