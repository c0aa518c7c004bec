/*
 * Routes log records to a target sink, either straight from the calling thread or through a queue
 * emptied by one writer thread. A thread-local flag picks the route in log(). One mutex guards the
 * queue, the counters and the flags; the writer releases it before it touches the target, so a
 * queueing thread waits at most for short bookkeeping.
 */
#include "runtime/log/CQueuedSink.h"

#include <fmt/format.h>
#include <pthread.h>

#include <utility>
#include <vector>

namespace {
thread_local bool t_queued = false;
}  // namespace

void CQueuedSink::setQueuedOnThisThread(bool queued)
{
    t_queued = queued;
}

CQueuedSink::CQueuedSink(spdlog::sink_ptr target) : m_target(std::move(target))
{
    m_thread = std::thread([this] { run(); });
}

CQueuedSink::~CQueuedSink()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, or the writer could test it just before and then sleep through the
        // notification.
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CQueuedSink::log(const spdlog::details::log_msg& msg)
{
    if (!t_queued) {
        m_target->log(msg);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) {
            return;
        }
        if (m_queue.size() >= kMaxQueued) {
            ++m_dropped;
            return;
        }
        // A log_msg only views the caller's text, so the record is copied into a buffer that owns
        // it.
        m_queue.emplace_back(msg);
        ++m_queuedCount;
    }
    m_wake.notify_one();
}

void CQueuedSink::flush()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_flush = true;
    }
    m_wake.notify_one();
}

void CQueuedSink::set_pattern(const std::string& pattern)
{
    m_target->set_pattern(pattern);
}

void CQueuedSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter)
{
    m_target->set_formatter(std::move(formatter));
}

void CQueuedSink::drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Fixed at entry: with 5 records queued and 3 written it waits for 5, and records queued
    // meanwhile do not prolong it.
    const uint64_t target = m_queuedCount;
    m_drained.wait(lock, [&] { return m_writtenCount >= target; });
}

void CQueuedSink::run()
{
    pthread_setname_np(pthread_self(), "LogConsole");
    std::deque<spdlog::details::log_msg_buffer> batch;
    for (;;) {
        uint64_t dropped = 0;
        bool flush = false;
        bool stop = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_flush || !m_queue.empty(); });
            batch.swap(m_queue);
            std::swap(dropped, m_dropped);
            std::swap(flush, m_flush);
            stop = m_stop;
        }
        // The target's own lock and its write happen here, on this thread only.
        try {
            for (const spdlog::details::log_msg_buffer& record : batch) {
                if (m_target->should_log(record.level)) {
                    m_target->log(record);
                }
            }
            if (dropped != 0) {
                // Written after its batch: with 8192 records waiting, 3 more yield a note of 3.
                const std::string text = fmt::format("{} log lines dropped: the console took them too slowly", dropped);
                spdlog::details::log_msg note(spdlog::source_loc{}, spdlog::string_view_t{}, spdlog::level::warn, text);
                m_target->log(note);
            }
            if (flush || stop) {
                m_target->flush();
            }
        } catch (...) {
            // A console that cannot be written costs its lines, never the process.
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Reached after an exception too, so that drain() does not wait forever for records
            // the target refused.
            m_writtenCount += batch.size();
        }
        batch.clear();
        m_drained.notify_all();
        if (stop) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_queue.empty()) {
                return;
            }
        }
    }
}
