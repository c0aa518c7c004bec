#pragma once

#include <fmt/printf.h>
#include <spdlog/spdlog.h>

#include <string>

namespace kvodebug {
// The text without the line ends the printf-style calls carry: the log adds its own.
inline std::string withoutLineEnds(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}
}  // namespace kvodebug

// The daemon's debug lines, printf-style, at debug level of its log, led by the function and the
// line that wrote them: they tell a developer what the threads do and are quiet on a console.
#define KVO_DEBUG(format, ...)                                                                         \
    do {                                                                                               \
        if (spdlog::should_log(spdlog::level::debug)) {                                                \
            spdlog::debug("{} :{}: {}", __func__, __LINE__,                                            \
                          kvodebug::withoutLineEnds(fmt::sprintf(format __VA_OPT__(, ) __VA_ARGS__))); \
        }                                                                                              \
    } while (false)
