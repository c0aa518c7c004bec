#pragma once

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <string>

// A log sink that keeps its formatted lines in a string. The program's other threads go on
// logging while a test reads what was captured, so the text is read under the sink's own lock,
// the one every write holds; a stream read without it can see a buffer being reallocated.
class LogTextSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::string text()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return m_text;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        m_text.append(formatted.data(), formatted.size());
    }
    void flush_() override {}

private:
    std::string m_text;
};
