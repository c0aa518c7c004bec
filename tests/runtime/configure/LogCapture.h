#pragma once

#include "support/LogTap.h"
#include "support/LogTextSink.h"

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

// Sends the default logger's lines into a string for the lifetime of the object.
class LogCapture {
public:
    LogCapture() : m_sink(std::make_shared<LogTextSink>()), m_logger(nullptr)
    {
        m_sink->set_pattern("%l %v");
        auto logger = std::make_shared<spdlog::logger>("capture", m_sink);
        logger->set_level(spdlog::level::trace);
        m_logger = logger;
        LogTap::attach(m_logger);
    }
    ~LogCapture() { LogTap::detach(m_logger); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return m_sink->text(); }

    // How often `needle` occurs in the captured text.
    std::size_t count(const std::string& needle) const
    {
        const std::string all = text();
        std::size_t n = 0;
        for (std::size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size())) {
            ++n;
        }
        return n;
    }

private:
    std::shared_ptr<LogTextSink> m_sink;
    std::shared_ptr<spdlog::logger> m_logger;
};
