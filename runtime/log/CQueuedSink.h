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

// Keeps the threads that must not wait (the event loop) off another sink: their records are copied
// into a queue and written by a thread of this sink's own, so they never wait for a slow console,
// a full pipe or another thread writing a line. Records keep their own time and thread, and the
// queued ones their order. Other threads write in place, as before, so that a line a command
// handler logs is there before its answer leaves. Past kMaxQueued records waiting, later ones are
// dropped and counted, and the count is written once the queue has room again. The destructor
// writes what is still queued.
class CQueuedSink final : public spdlog::sinks::sink {
public:
    static constexpr std::size_t kMaxQueued = 8192;

    explicit CQueuedSink(spdlog::sink_ptr target);
    ~CQueuedSink() override;
    CQueuedSink(const CQueuedSink&) = delete;
    CQueuedSink& operator=(const CQueuedSink&) = delete;

    // Whether the calling thread's records go through the queue (of every such sink).
    static void setQueuedOnThisThread(bool queued);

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
