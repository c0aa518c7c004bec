#include "runtime/log/CLog.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <chrono>

std::map<int, std::shared_ptr<spdlog::logger>>& CLog::loggers()
{
    static std::map<int, std::shared_ptr<spdlog::logger>> map;
    return map;
}

std::string CLog::pattern(const std::string& name)
{
    return "[%Y-%m-%d %H:%M:%S.%e] " + name + "[%l][th ID:%t] %v";
}

void CLog::setupDefaultLogger(const std::string& deviceName, const std::string& logDirectory)
{
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    auto rotating = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(logDirectory + "/rotating.log", kFileSize,
                                                                           kFileCount, false);
    console->set_level(spdlog::level::info);
    rotating->set_level(spdlog::level::info);
    auto logger = std::make_shared<spdlog::logger>(deviceName, spdlog::sinks_init_list{console, rotating});
    logger->set_level(spdlog::level::info);
    spdlog::set_default_logger(logger);
    spdlog::set_pattern(pattern(deviceName), spdlog::pattern_time_type::local);
    spdlog::info("the logger level: {}", "spdlog::level::info");
    spdlog::info("default logger log message {}", logDirectory);
    spdlog::flush_every(std::chrono::seconds(5));
}

std::shared_ptr<spdlog::logger> CLog::createLogger(const std::string& name, const std::string& fileName,
                                                   std::size_t size, std::size_t count)
{
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(fileName, size, count, false);
    sink->set_level(spdlog::level::debug);
    sink->set_pattern(pattern(name));  // local time, the formatter's default
    // Not registered with the library: its periodic flush must not reach these files.
    auto logger = std::make_shared<spdlog::logger>(name, sink);
    logger->set_level(spdlog::level::debug);
    return logger;
}

void CLog::init(const std::string& name, const std::string& logDirectory)
{
    auto sys = createLogger(name, logDirectory + "/syslog.txt", kFileSize, kFileCount);
    auto app = createLogger(name, logDirectory + "/applog.txt", kFileSize, kFileCount);
    auto dev = createLogger(name, logDirectory + "/devlog.txt", kFileSize, kFileCount);
    sys->flush_on(spdlog::level::err);
    auto& map = loggers();
    map[SYS] = sys;
    map[APP] = app;
    map[DEV] = dev;
}

void CLog::getLogger(int writeToFlag, std::vector<std::shared_ptr<spdlog::logger>>& out)
{
    out.clear();
    auto& map = loggers();
    auto add = [&](int flag) {
        auto it = map.find(flag);
        if (it != map.end()) {
            out.push_back(it->second);
        }
    };
    switch (writeToFlag) {
        case SYS:
            add(DEV);
            add(APP);
            add(SYS);
            break;
        case APP:
            add(APP);
            add(DEV);
            break;
        case DEV: add(DEV); break;
        default: break;
    }
}

void CLog::write(int writeToFlag, spdlog::level::level_enum level, const std::string& message)
{
    std::vector<std::shared_ptr<spdlog::logger>> list;
    getLogger(writeToFlag, list);
    for (auto& logger : list) {
        logger->log(level, message);
    }
    spdlog::log(level, message);
}

void CLog::sys_flush()
{
    std::vector<std::shared_ptr<spdlog::logger>> list;
    getLogger(SYS, list);
    for (auto& logger : list) {
        logger->flush();
    }
}
