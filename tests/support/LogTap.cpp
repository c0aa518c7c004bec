#include "support/LogTap.h"

#include "runtime/log/CLog.h"

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace {

// The one sink of the test process's default logger. What the store holds is read and written
// under the store's own mutex; the process's original sinks are written under the sink's.
class TapSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    TapSink(std::vector<spdlog::sink_ptr> program, spdlog::sink_ptr joined)
        : m_program(std::move(program)), m_joined(std::move(joined))
    {
    }

    std::uint64_t begin(spdlog::logger& logger)
    {
        std::lock_guard<std::mutex> lock(m_storeMutex);
        if (m_froms.empty()) {
            // The program's own level still decides what its sinks get.
            m_programLevel = logger.level();
            m_capturing = true;
            // The sinks that joined the logger (it hands them every record itself) keep to the
            // program's level too.
            m_joined->set_level(m_programLevel);
            logger.set_level(spdlog::level::trace);
        }
        m_froms.insert(m_next);
        return m_next;
    }
    void end(std::uint64_t from, spdlog::logger& logger)
    {
        std::lock_guard<std::mutex> lock(m_storeMutex);
        m_froms.erase(m_froms.find(from));
        if (m_froms.empty()) {
            m_capturing = false;
            // A level the program set meanwhile stays.
            if (logger.level() == spdlog::level::trace) {
                logger.set_level(m_programLevel);
            }
            m_joined->set_level(spdlog::level::trace);
        }
        dropUnreadLocked();
    }
    std::uint64_t restart(std::uint64_t from)
    {
        std::lock_guard<std::mutex> lock(m_storeMutex);
        m_froms.erase(m_froms.find(from));
        m_froms.insert(m_next);
        dropUnreadLocked();
        return m_next;
    }
    std::vector<LogTap::Line> linesFrom(std::uint64_t from) const
    {
        std::lock_guard<std::mutex> lock(m_storeMutex);
        return linesFromLocked(from);
    }
    bool waitFor(std::uint64_t from, const std::function<bool(const std::vector<LogTap::Line>&)>& condition,
                 std::chrono::milliseconds bound) const
    {
        std::unique_lock<std::mutex> lock(m_storeMutex);
        return m_stored.wait_for(lock, bound, [&] { return condition(linesFromLocked(from)); });
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        bool toProgram = true;
        {
            std::lock_guard<std::mutex> lock(m_storeMutex);
            if (m_capturing) {
                toProgram = msg.level >= m_programLevel;
                m_lines.push_back(
                    {msg.level, std::string(msg.payload.data(), msg.payload.size()), msg.time, msg.thread_id});
                ++m_next;
            }
        }
        m_stored.notify_all();
        if (toProgram) {
            for (const auto& sink : m_program) {
                if (sink->should_log(msg.level)) {
                    sink->log(msg);
                }
            }
        }
    }
    void flush_() override
    {
        for (const auto& sink : m_program) {
            sink->flush();
        }
    }

private:
    std::vector<LogTap::Line> linesFromLocked(std::uint64_t from) const
    {
        const std::uint64_t first = m_next - m_lines.size();
        const std::uint64_t skip = from > first ? from - first : 0;
        return std::vector<LogTap::Line>(m_lines.begin() + static_cast<std::ptrdiff_t>(skip), m_lines.end());
    }
    // Lines older than every live capture's start are read by none.
    void dropUnreadLocked()
    {
        const std::uint64_t keepFrom = m_froms.empty() ? m_next : *m_froms.begin();
        while (!m_lines.empty() && m_next - m_lines.size() < keepFrom) {
            m_lines.pop_front();
        }
    }

    const std::vector<spdlog::sink_ptr> m_program;
    const spdlog::sink_ptr m_joined;
    mutable std::mutex m_storeMutex;
    mutable std::condition_variable m_stored;
    std::multiset<std::uint64_t> m_froms;
    std::deque<LogTap::Line> m_lines;
    std::uint64_t m_next = 0;  // the number the next stored line gets
    bool m_capturing = false;
    spdlog::level::level_enum m_programLevel = spdlog::level::info;
};

std::mutex g_mutex;
std::shared_ptr<TapSink> g_tap;
std::shared_ptr<spdlog::logger> g_logger;

// The tap and the default logger it sits in; fails the test when something put another logger in
// its place (lines would no longer reach the captures, and threads may have been inside the old one).
std::pair<std::shared_ptr<TapSink>, std::shared_ptr<spdlog::logger>> tap()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_tap) {
        ADD_FAILURE() << "LogTap::install() did not run before the capture";
    } else if (spdlog::default_logger() != g_logger) {
        ADD_FAILURE() << "the default logger was replaced while the tests run";
    }
    return {g_tap, g_logger};
}

}  // namespace

void LogTap::install()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_tap) {
        return;
    }
    const std::shared_ptr<spdlog::logger> current = spdlog::default_logger();
    // The program's sinks that join while it runs (the pushed device log) hang off the library's
    // sink for them, which a default logger of the program carries beside its own.
    g_tap = std::make_shared<TapSink>(current->sinks(), CLog::joinedSinks());
    g_logger = std::make_shared<spdlog::logger>(current->name(), spdlog::sinks_init_list{g_tap, CLog::joinedSinks()});
    g_logger->set_level(current->level());
    g_logger->flush_on(current->flush_level());
    spdlog::set_default_logger(g_logger);
}

LogTap::Capture::Capture()
{
    const auto [sink, logger] = tap();
    if (sink) {
        m_from = sink->begin(*logger);
    }
}

LogTap::Capture::~Capture()
{
    const auto [sink, logger] = tap();
    if (sink) {
        sink->end(m_from, *logger);
    }
}

std::vector<LogTap::Line> LogTap::Capture::lines() const
{
    return g_tap ? g_tap->linesFrom(m_from) : std::vector<Line>{};
}

std::string LogTap::Capture::text(const std::string& pattern, spdlog::level::level_enum least) const
{
    spdlog::pattern_formatter formatter(pattern);
    spdlog::memory_buf_t formatted;
    for (const Line& line : lines()) {
        if (line.level < least) {
            continue;
        }
        spdlog::details::log_msg msg(line.time, spdlog::source_loc{}, g_logger->name(), line.level, line.text);
        msg.thread_id = line.thread;
        formatter.format(msg, formatted);
    }
    return std::string(formatted.data(), formatted.size());
}

std::size_t LogTap::Capture::count(spdlog::level::level_enum level, const std::string& part) const
{
    const auto all = lines();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Line& line) {
        return line.level == level && line.text.find(part) != std::string::npos;
    }));
}

std::size_t LogTap::Capture::count(const std::string& part) const
{
    const auto all = lines();
    return static_cast<std::size_t>(std::count_if(
        all.begin(), all.end(), [&](const Line& line) { return line.text.find(part) != std::string::npos; }));
}

void LogTap::Capture::clear()
{
    if (g_tap) {
        m_from = g_tap->restart(m_from);
    }
}

bool LogTap::Capture::waitFor(const std::function<bool(const std::vector<Line>&)>& condition,
                              std::chrono::milliseconds bound) const
{
    return g_tap && g_tap->waitFor(m_from, condition, bound);
}
