#pragma once

#include "support/SanitizerSlowdown.h"

#include <chrono>
#include <thread>

// Waits until `condition` holds, looking every 2 ms; false once `timeout` has passed without it.
// The default bound is reached only by a failing test: it allows a loaded machine and a sanitizer.
template <class Condition>
bool eventually(Condition condition,
                std::chrono::milliseconds timeout = sanitizer::stretched(std::chrono::milliseconds(10'000)))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
