/*
 * Runs queued tasks on a fixed set of threads. enqueue and workerLoop meet at the task queue; one
 * mutex guards the queue, the stop flag and the running count, and the condition variable wakes
 * sleeping threads. Stopping sets the flag first and joins afterwards, so tasks already queued
 * still run.
 */
#include "runtime/worker/ThreadPool.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <stdexcept>
#include <system_error>

ThreadPool::ThreadPool(size_t threads)
{
    m_workers.reserve(threads);
    for (size_t i = 0; i < threads; ++i) {
        try {
            m_workers.emplace_back(&ThreadPool::workerLoop, this);
        } catch (const std::system_error& e) {
            // Keep the threads we got: fewer threads only means less parallel work.
            spdlog::error("ThreadPool made {} of {} threads: {}", m_workers.size(), threads, e.what());
            break;
        }
    }
}

ThreadPool::~ThreadPool()
{
    stop();
}

void ThreadPool::stop()
{
    {
        // The flag is set under the mutex: otherwise a thread could test it, miss the wake-up and
        // sleep for ever, and join would hang.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_condition.notify_all();
    for (std::thread& worker : m_workers) {
        // joinable is false after an earlier join, which lets the destructor follow an explicit
        // stop.
        if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) {
            worker.join();
        }
    }
}

void ThreadPool::enqueue(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) {
            throw std::runtime_error("enqueue on stopped ThreadPool");
        }
        m_tasks.push_back(std::move(task));
    }
    m_condition.notify_one();
}

size_t ThreadPool::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.size();
}

size_t ThreadPool::inHand() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.size() + m_running;
}

bool ThreadPool::stopped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stop;
}

void ThreadPool::workerLoop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_condition.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            // Leave only when the queue is empty: after stop, the remaining tasks are still taken.
            if (m_stop && m_tasks.empty()) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Counted under the same lock as the removal, so inHand never drops early: one task
            // gives 1 + 0 while queued, 0 + 1 while running, then 0.
            ++m_running;
        }
        // No exception may leave a pool thread; the thread goes on with the next task.
        try {
            task();
        } catch (const std::exception& e) {
            spdlog::error("ThreadPool task failed: {}", e.what());
        } catch (...) {
            spdlog::error("ThreadPool task failed");
        }
        // The task's own state (its captures) is gone before the pool counts it done.
        task = nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_running;
    }
}
