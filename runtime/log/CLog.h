#pragma once

#include <spdlog/spdlog.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Static facade over the three log files (system, application, device). Every
// call also writes to the default logger, so the console and rotating.log see
// each line. Must not be used before init().
class CLog {
public:
    enum WriteToFlag { SYS = 1, APP = 2, DEV = 4 };

    static constexpr std::size_t kFileSize = 16777216;  // 16 MiB per file
    static constexpr std::size_t kFileCount = 20;

    // First step of start-up: console + rotating.log under `logDirectory`,
    // named after the device, level info, flushed every 5 s.
    static void setupDefaultLogger(const std::string& deviceName, const std::string& logDirectory);

    // Sinks that join and leave the default logger while other threads log through it. The default
    // logger itself is never swapped for that: the library hands it out as a raw pointer that
    // every log call reads without a lock. It carries a sink (joinedSinks()) that passes each record
    // on to the joined ones; once removeSink has returned, the sink is called no more.
    static void addSink(const spdlog::sink_ptr& sink);
    static void removeSink(const spdlog::sink_ptr& sink);
    // Belongs in the sinks of every default logger the process makes; setupDefaultLogger puts it
    // there. A process whose default logger lacks it gets it with the first addSink, on a new
    // default logger: only safe while no other thread logs yet.
    static spdlog::sink_ptr joinedSinks();

    // The calling thread's console lines are written by another thread from now on (true), or in
    // place again once those queued are out (false). For the event loop, which must never wait for
    // the console; without a default logger from setupDefaultLogger it changes nothing.
    static void consoleOffThisThread(bool off);

    static void init(const std::string& name, const std::string& logDirectory);
    static std::shared_ptr<spdlog::logger> createLogger(const std::string& name, const std::string& fileName,
                                                        std::size_t size, std::size_t count);
    static void getLogger(int writeToFlag, std::vector<std::shared_ptr<spdlog::logger>>& out);

    template <typename... Args>
    static void sys_info(spdlog::format_string_t<Args...> fmt, Args&&... args)
    {
        write(SYS, spdlog::level::info, fmt::format(fmt, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void sys_error(spdlog::format_string_t<Args...> fmt, Args&&... args)
    {
        write(SYS, spdlog::level::err, fmt::format(fmt, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void app_info(spdlog::format_string_t<Args...> fmt, Args&&... args)
    {
        write(APP, spdlog::level::info, fmt::format(fmt, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void app_error(spdlog::format_string_t<Args...> fmt, Args&&... args)
    {
        write(APP, spdlog::level::err, fmt::format(fmt, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void dev_info(spdlog::format_string_t<Args...> fmt, Args&&... args)
    {
        write(DEV, spdlog::level::info, fmt::format(fmt, std::forward<Args>(args)...));
    }

    static void sys_flush();

private:
    static void write(int writeToFlag, spdlog::level::level_enum level, const std::string& message);
    static std::string pattern(const std::string& name);
    static std::map<int, std::shared_ptr<spdlog::logger>>& loggers();
};
