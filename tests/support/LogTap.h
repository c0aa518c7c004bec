#pragma once

#include <spdlog/common.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Lets a test see what the program logs. The test process keeps one default logger for its whole
// life, made before any thread starts: the library hands that logger out as a raw pointer that
// every log call reads without a lock, so no test may swap it, re-create it or change its sink
// list while threads run. Its one sink passes each record to the sinks the process started with
// (at the program's own level) and into one store that every capture reads under the store's lock.
namespace LogTap {

struct Line {
    spdlog::level::level_enum level = spdlog::level::info;
    std::string text;  // the message itself, without time, level or name
    std::chrono::system_clock::time_point time;
    std::size_t thread = 0;
};

// Puts the process's default logger in place; done once, before the tests start.
void install();

// The lines logged from its making (or its last clear) on, at every level and from every thread.
// While any capture lives the default logger lets every level through; the program's own sinks
// still get only what its level lets through.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Line> lines() const;
    // Each line at `least` or above as `pattern` (the logging library's pattern flags) formats it,
    // one line each.
    std::string text(const std::string& pattern = "%l %v",
                     spdlog::level::level_enum least = spdlog::level::trace) const;
    // Lines at `level` holding `part`.
    std::size_t count(spdlog::level::level_enum level, const std::string& part) const;
    // Lines at any level holding `part`.
    std::size_t count(const std::string& part) const;
    void clear();
    // Waits until `condition` holds for the lines so far; false when `bound` passed without it.
    bool waitFor(const std::function<bool(const std::vector<Line>&)>& condition, std::chrono::milliseconds bound) const;

private:
    std::uint64_t m_from = 0;
};

}  // namespace LogTap
