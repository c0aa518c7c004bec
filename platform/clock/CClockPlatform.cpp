/*
 * Hands out one process-wide clock object, picked from the environment on the first request and
 * kept until it is replaced, with a mutex around both.
 */
#include "platform/clock/CClockPlatform.h"

#include "platform/CPlatformPaths.h"
#include "platform/clock/CLinuxSystemClock.h"
#include "platform/clock/CSystemClockRecorder.h"

#include <mutex>

namespace {

std::shared_ptr<ISystemClock> byEnvironment()
{
    // An unset or non-numeric setting counts as 0, so it selects the recorder.
    if (CPlatformPaths::envNumber("VORA_SET_CLOCK").value_or(0) == 1) {
        return std::make_shared<CLinuxSystemClock>();
    }
    return std::make_shared<CSystemClockRecorder>();
}

struct SClockPlatformState {
    std::mutex mutex;
    std::shared_ptr<ISystemClock> clock;
};

SClockPlatformState& state()
{
    static SClockPlatformState instance;
    return instance;
}

}  // namespace

std::shared_ptr<ISystemClock> CClockPlatform::systemClock()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Null means not chosen yet; storing nullptr therefore makes the next call read the
    // environment again.
    if (!state().clock) {
        state().clock = byEnvironment();
    }
    return state().clock;
}

void CClockPlatform::setSystemClock(std::shared_ptr<ISystemClock> clock)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().clock = std::move(clock);
}
