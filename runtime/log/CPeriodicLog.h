#pragma once

#include "runtime/log/CLogThrottle.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

// The log of a path that a timer or a polling loop runs every second: each line is written once,
// then once a minute while it repeats (with the count held back). A line about a file, a device
// node or a program that the machine does not have is written once for the whole run, at info
// level at most: it stays missing, and a machine without it (a development host) is no fault.
class CPeriodicLog {
public:
    template <typename... Args>
    void log(spdlog::level::level_enum level, spdlog::format_string_t<Args...> format, Args&&... args)
    {
        m_repeated.log(level, format, std::forward<Args>(args)...);
    }

    // For a line whose figures change every time: `key` stands for its text.
    void write(const std::string& key, spdlog::level::level_enum level, std::string text)
    {
        m_repeated.write(key, level, std::move(text));
    }

    // A line about `path` (as the process opens it), which failed to open or run.
    template <typename... Args>
    void pathFailed(const std::string& path, spdlog::level::level_enum level, spdlog::format_string_t<Args...> format,
                    Args&&... args)
    {
        if (absent(path)) {
            m_absent.log(std::min(level, spdlog::level::info), format, std::forward<Args>(args)...);
            return;
        }
        m_repeated.log(level, format, std::forward<Args>(args)...);
    }

    static bool absent(const std::string& path)
    {
        std::error_code ec;
        return !std::filesystem::exists(path, ec) && !ec;
    }

private:
    CLogThrottle m_repeated{CLogThrottle::kPeriodic};
    CLogThrottle m_absent{CLogThrottle::kOnce};
};
