#pragma once

#include <cstdint>

// The wall clock and the waits of preset loading and cyclic playback, in milliseconds. Tests put
// their own in place so that the load window and the playback steps run without real waiting.
namespace presetclock {

using NowFn = int64_t (*)();
using SleepFn = void (*)(uint32_t ms);

// Milliseconds since the epoch (wall clock).
int64_t nowMs();
// Sleeps the calling thread.
void sleepMs(uint32_t ms);
// Null restores the real clock or sleep.
void setForTesting(NowFn now, SleepFn sleep);

}  // namespace presetclock
