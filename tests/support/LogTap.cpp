#include "support/LogTap.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

class TapSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit TapSink(std::vector<spdlog::sink_ptr> original) : m_original(std::move(original)) {}

    // While captures listen the default logger lets every level through.
    void attach(const std::shared_ptr<spdlog::logger>& capture, spdlog::logger& tapLogger)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (m_captures.empty()) {
            // The program's own level still decides what the original sinks get.
            m_programLevel = tapLogger.level();
        }
        m_captures.push_back(capture);
        tapLogger.set_level(spdlog::level::trace);
    }
    void detach(const std::shared_ptr<spdlog::logger>& capture, spdlog::logger& tapLogger)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool had = !m_captures.empty();
        std::erase(m_captures, capture);
        if (had && m_captures.empty()) {
            tapLogger.set_level(m_programLevel);
        }
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        if (m_captures.empty() || msg.level >= m_programLevel) {
            for (const auto& sink : m_original) {
                if (sink->should_log(msg.level)) {
                    sink->log(msg);
                }
            }
        }
        for (const auto& capture : m_captures) {
            if (capture->should_log(msg.level)) {
                for (const auto& sink : capture->sinks()) {
                    if (sink->should_log(msg.level)) {
                        sink->log(msg);
                    }
                }
            }
        }
    }
    void flush_() override
    {
        for (const auto& sink : m_original) {
            sink->flush();
        }
    }

private:
    const std::vector<spdlog::sink_ptr> m_original;
    spdlog::level::level_enum m_programLevel = spdlog::level::info;
    std::vector<std::shared_ptr<spdlog::logger>> m_captures;
};

std::mutex g_mutex;
std::shared_ptr<TapSink> g_tap;
std::shared_ptr<spdlog::logger> g_tapLogger;
// Every default logger this file has replaced stays alive: another thread may
// still be writing through it.
std::vector<std::shared_ptr<spdlog::logger>> g_replaced;

}  // namespace

namespace {
void installLocked()
{
    std::shared_ptr<spdlog::logger> current = spdlog::default_logger();
    if (current != g_tapLogger) {
        // First use, or the program installed a logger of its own since.
        g_replaced.push_back(current);
        g_tap = std::make_shared<TapSink>(current->sinks());
        g_tapLogger = std::make_shared<spdlog::logger>(current->name(), g_tap);
        g_tapLogger->set_level(current->level());
        g_tapLogger->flush_on(current->flush_level());
        spdlog::set_default_logger(g_tapLogger);
    }
}
}  // namespace

void LogTap::install()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    installLocked();
}

void LogTap::attach(const std::shared_ptr<spdlog::logger>& capture)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    installLocked();
    g_tap->attach(capture, *g_tapLogger);
}

void LogTap::detach(const std::shared_ptr<spdlog::logger>& capture)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_tap) {
        g_tap->detach(capture, *g_tapLogger);
    }
}
