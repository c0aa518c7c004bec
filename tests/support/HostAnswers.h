#pragma once

// What whole-program tests wait for: the data of a short answer to a host request, and a condition
// polled within a bound.
#include "support/ServiceProcess.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

// The answer data of the short answer frame to `request` (its 8-byte header taken off); empty when
// none comes.
inline std::vector<uint8_t> answerOf(HostConnection& host, const std::vector<uint8_t>& request)
{
    if (!host.send(request)) {
        return {};
    }
    const std::vector<uint8_t> header = host.receive(8);
    if (header.size() != 8) {
        return {};
    }
    const std::size_t length = header[3] | (header[4] << 8);
    return length > 8 ? host.receive(length - 8) : std::vector<uint8_t>{};
}

// Polls `condition` until it holds or `timeout` has passed; whether it held.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::seconds timeout = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}
