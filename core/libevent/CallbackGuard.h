#pragma once

#include <spdlog/spdlog.h>

#include <exception>
#include <utility>

namespace libeventGuard {

// Nothing may leave a libevent callback or a thread entry by exception: what was being done is
// logged under `area` and the loop carries on.
template <typename Function>
void guarded(const char* area, const char* name, Function&& function)
{
    try {
        function();
    } catch (const std::exception& error) {
        spdlog::error("{} {} exception: {}", area, name, error.what());
    } catch (...) {
        spdlog::error("{} {} unknown exception", area, name);
    }
}

}  // namespace libeventGuard
