/*
 * Runs tasks one after another on a thread that each object owns, and turns task failures into log
 * lines. Tasks are appended under m_mutex, and the thread takes one under that lock but runs it
 * without the lock. Destruction sets m_stop, wakes the thread and joins it.
 */
#include "runtime/message/SelfMessagerThread.h"

#include "runtime/message/SelfMessager.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <exception>

namespace {
std::atomic<uint64_t> g_createdCount{0};
}  // namespace

SelfMessagerThread::SelfMessagerThread()
{
    g_createdCount.fetch_add(1, std::memory_order_relaxed);
    // Started last, once the queue and its lock exist.
    m_thread = std::thread([this] { messagerThreadFun(); });
}

SelfMessagerThread::~SelfMessagerThread()
{
    {
        // Set under the mutex, or the thread could test the flag, miss the wake-up and sleep for
        // good.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_condition.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

uint64_t SelfMessagerThread::createdCount()
{
    return g_createdCount.load(std::memory_order_relaxed);
}

void SelfMessagerThread::messagerThreadFun()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_condition.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            // Tested before the queue, so tasks still waiting are dropped.
            if (m_stop) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // A throwing task must not end the thread, nor the process.
        try {
            // No lock is held here, so a task can queue another on this object.
            task();
        } catch (const std::exception& e) {
            spdlog::error("SelfMessagerThread task failed: {}", e.what());
        } catch (...) {
            spdlog::error("SelfMessagerThread task failed");
        }
    }
}

namespace SelfMessagerDetail {
void reportCallbackFailure(const std::string& topic, const char* what)
{
    spdlog::error("SelfMessager callback on topic {} failed: {}", topic, what);
}
}  // namespace SelfMessagerDetail
