#pragma once

#include <memory>

namespace spdlog {
class logger;
}

// Lets a test see what the program logs without swapping spdlog's default
// logger. Swapping it while other threads log is unsafe: spdlog hands out the
// default logger as a raw pointer, so a thread can still be writing through a
// logger that the swap has just freed. Instead the process keeps one default
// logger whose sink passes every line on to the loggers attached here (each
// with its own sinks, patterns and level) and, at their original level, to
// the sinks the default logger had before.
namespace LogTap {
// Puts the tap in place; done once before the tests start, while no other
// thread logs yet.
void install();
void attach(const std::shared_ptr<spdlog::logger>& capture);
void detach(const std::shared_ptr<spdlog::logger>& capture);
}  // namespace LogTap
