#pragma once

#include "support/LogTap.h"

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// Collects what the colour maths logs while a test runs.
class ColorLogCapture {
public:
    ColorLogCapture()
        : m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)),
          m_logger(std::make_shared<spdlog::logger>("color-capture", m_sink))
    {
        m_sink->set_pattern("%v");
        m_logger->set_level(spdlog::level::trace);
        LogTap::attach(m_logger);
    }
    ~ColorLogCapture() { LogTap::detach(m_logger); }
    ColorLogCapture(const ColorLogCapture&) = delete;
    ColorLogCapture& operator=(const ColorLogCapture&) = delete;

    std::vector<std::string> lines() const { return m_sink->last_formatted(); }
    bool contains(const std::string& part) const
    {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
    std::shared_ptr<spdlog::logger> m_logger;
};
