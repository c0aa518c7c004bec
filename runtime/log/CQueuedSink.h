#pragma once

#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/sinks/sink.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Hands each record to another sink on a thread of its own: the thread that logs (the event
// loop above all) copies the record into a queue and goes on, and never waits for a slow console,
// a full pipe or another thread writing a line. Records keep their own time, thread and order.
// Past kMaxQueued records waiting, later ones are dropped and counted, and the count is written
// once the queue has room again. The destructor writes what is still queued.
class CQueuedSink final : public spdlog::sinks::sink {
public:
    static constexpr std::size_t kMaxQueued = 8192;

    explicit CQueuedSink(spdlog::sink_ptr target);
    ~CQueuedSink() override;
    CQueuedSink(const CQueuedSink&) = delete;
    CQueuedSink& operator=(const CQueuedSink&) = delete;

    void log(const spdlog::details::log_msg& msg) override;
    // Asks the writer to flush the target once it has written what is queued now; does not wait.
    void flush() override;
    void set_pattern(const std::string& pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

    // Waits until every record queued before the call has reached the target (tests, a stop).
    void drain();

private:
    void run();

    spdlog::sink_ptr m_target;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<spdlog::details::log_msg_buffer> m_queue;
    uint64_t m_dropped = 0;
    uint64_t m_queuedCount = 0;   // records queued so far
    uint64_t m_writtenCount = 0;  // of those, handed to the target (or dropped)
    bool m_flush = false;
    bool m_stop = false;
    std::thread m_thread;
};
