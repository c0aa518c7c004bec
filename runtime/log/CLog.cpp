/*
 * Sends each message to the file loggers its flag selects and then to spdlog's default logger,
 * which feeds the console, a rotating file and a fan-out sink whose members can change at run
 * time. setupDefaultLogger builds that default logger and init fills the static map of file
 * loggers; before init, a message reaches the default logger alone. The map has no lock, so init
 * must finish before other threads write.
 */
#include "runtime/log/CLog.h"

#include "runtime/log/CQueuedSink.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {
// Every record passes here under the sink's mutex, so a sink removed under that mutex is never
// called afterwards. A joined sink must not log through the default logger itself.
class CLogJoinedSinks final : public spdlog::sinks::base_sink<std::mutex> {
public:
    void add(const spdlog::sink_ptr& sink)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        m_sinks.push_back(sink);
    }
    void remove(const spdlog::sink_ptr& sink)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Drops every entry equal to the sink, so one added twice is gone after one call; an
        // unknown sink changes nothing.
        m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), sink), m_sinks.end());
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        for (const spdlog::sink_ptr& sink : m_sinks) {
            // A sink's log() does not check the level itself; without this test a joined sink
            // would get records below its own level.
            if (sink->should_log(msg.level)) {
                sink->log(msg);
            }
        }
    }
    void flush_() override
    {
        for (const spdlog::sink_ptr& sink : m_sinks) {
            sink->flush();
        }
    }

private:
    std::vector<spdlog::sink_ptr> m_sinks;
};

// The console of the default logger, once setupDefaultLogger made it.
std::weak_ptr<CQueuedSink>& queuedConsole()
{
    static std::weak_ptr<CQueuedSink> console;
    return console;
}

std::shared_ptr<CLogJoinedSinks> joined()
{
    static const auto sinks = std::make_shared<CLogJoinedSinks>();
    return sinks;
}
}  // namespace

std::map<int, std::shared_ptr<spdlog::logger>>& CLog::loggers()
{
    static std::map<int, std::shared_ptr<spdlog::logger>> map;
    return map;
}

std::string CLog::pattern(const std::string& name)
{
    // The name becomes part of the pattern, so it must hold no '%'. With the name P, an info line
    // reads P[info][th ID:812] text after the time.
    return "[%Y-%m-%d %H:%M:%S.%e] " + name + "[%l][th ID:%t] %v";
}

void CLog::setupDefaultLogger(const std::string& deviceName, const std::string& logDirectory)
{
    // The console is written on a thread of its own: a line logged on the event loop (or any
    // real-time thread) never waits for the terminal, the pipe or the file behind standard output.
    auto console = std::make_shared<CQueuedSink>(
        std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic));
    auto rotating = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(logDirectory + "/rotating.log", kFileSize,
                                                                           kFileCount, false);
    console->set_level(spdlog::level::info);
    queuedConsole() = console;
    rotating->set_level(spdlog::level::info);
    auto logger =
        std::make_shared<spdlog::logger>(deviceName, spdlog::sinks_init_list{console, rotating, joinedSinks()});
    logger->set_level(spdlog::level::info);
    spdlog::set_default_logger(logger);
    // Must follow set_default_logger, since the pattern goes to the loggers registered at this
    // moment. The fan-out sink does not pass it on, so joined sinks keep their own format.
    spdlog::set_pattern(pattern(deviceName), spdlog::pattern_time_type::local);
    spdlog::info("the logger level: {}", "spdlog::level::info");
    spdlog::info("default logger log message {}", logDirectory);
    spdlog::flush_every(std::chrono::seconds(5));
}

void CLog::consoleOffThisThread(bool off)
{
    CQueuedSink::setQueuedOnThisThread(off);
    if (!off) {
        // What the thread logged before stays before what it logs next.
        if (const std::shared_ptr<CQueuedSink> console = queuedConsole().lock()) {
            console->drain();
        }
    }
}

spdlog::sink_ptr CLog::joinedSinks()
{
    return joined();
}

void CLog::addSink(const spdlog::sink_ptr& sink)
{
    {
        static std::mutex mutex;
        // Loggers put aside stay alive: a thread can still be inside one.
        static std::vector<std::shared_ptr<spdlog::logger>> replaced;
        // Of two first calls at once, the second must find the fan-out sink in place and not build
        // another logger.
        std::lock_guard<std::mutex> lock(mutex);
        std::shared_ptr<spdlog::logger> current = spdlog::default_logger();
        std::vector<spdlog::sink_ptr> sinks = current->sinks();
        if (std::find(sinks.begin(), sinks.end(), joinedSinks()) == sinks.end()) {
            sinks.push_back(joinedSinks());
            // Shares the old logger's sink objects, so their patterns and levels carry over; the
            // logger's own level and flush level have to be copied.
            auto logger = std::make_shared<spdlog::logger>(current->name(), sinks.begin(), sinks.end());
            logger->set_level(current->level());
            logger->flush_on(current->flush_level());
            replaced.push_back(std::move(current));
            spdlog::set_default_logger(std::move(logger));
        }
    }
    joined()->add(sink);
}

void CLog::removeSink(const spdlog::sink_ptr& sink)
{
    joined()->remove(sink);
}

std::shared_ptr<spdlog::logger> CLog::createLogger(const std::string& name, const std::string& fileName,
                                                   std::size_t size, std::size_t count)
{
    // Rotation keeps `count` older files beside the current one: 16 MiB and 20 give 21 x 16 = 336
    // MiB per log. With false, an existing file is continued at start.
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
    // An error line flushes syslog.txt at once; its copies in applog.txt and devlog.txt may stay
    // buffered until sys_flush.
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
        // Before init, find leaves the list empty where operator[] would add null loggers.
        auto it = map.find(flag);
        if (it != map.end()) {
            out.push_back(it->second);
        }
    };
    // Flags are compared whole, not as bits: SYS | APP = 3 matches no case and selects no file.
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
        // The text is already formatted and goes in as a plain string, so braces that came from an
        // argument are written unchanged.
        logger->log(level, message);
    }
    spdlog::log(level, message);
}

void CLog::sys_flush()
{
    std::vector<std::shared_ptr<spdlog::logger>> list;
    // SYS selects all three file loggers, so the application and device files are flushed too; the
    // default logger is left to its periodic flush.
    getLogger(SYS, list);
    for (auto& logger : list) {
        logger->flush();
    }
}
