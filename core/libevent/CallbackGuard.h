#pragma once

#include "core/libevent/CLoopLagProbe.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <utility>

namespace libeventGuard {

// Nothing may leave a libevent callback or a thread entry by exception: what was being done is
// logged under `area` and the loop carries on. On the event-loop thread the callback is timed
// for the loop-lag probe, so that a stall of the loop has a name.
template <typename Function>
void guarded(const char* area, const char* name, Function&& function)
{
    const bool timed = CLoopLagProbe::watchesThisThread();
    const CLoopLagProbe::SCallbackStart start =
        timed ? CLoopLagProbe::callbackStart() : CLoopLagProbe::SCallbackStart{};
    try {
        function();
    } catch (const std::exception& error) {
        spdlog::error("{} {} exception: {}", area, name, error.what());
    } catch (...) {
        spdlog::error("{} {} unknown exception", area, name);
    }
    if (timed) {
        CLoopLagProbe::noteCallback(area, name, start);
    }
}

}  // namespace libeventGuard
