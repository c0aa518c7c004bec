#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads taking tasks from one FIFO queue. The threads start in the constructor.
// `stop` (and the destructor) refuses new tasks, lets the threads finish every task already queued,
// and joins them.
class ThreadPool {
public:
    explicit ThreadPool(size_t threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Appends a task and wakes one thread. Throws std::runtime_error "enqueue on stopped ThreadPool"
    // once the destruction has begun.
    void enqueue(std::function<void()> task);

    // Refuses new tasks, runs the queued ones and joins the threads; later calls do nothing. Not to be
    // called from a task (a pool thread cannot wait for itself).
    void stop();

    // Number of pool threads.
    size_t size() const { return m_workers.size(); }
    // Tasks queued and not yet taken by a thread.
    size_t pending() const;
    // Tasks queued or running: zero once every task given to the pool has returned.
    size_t inHand() const;
    // True once `stop` or the destruction has begun.
    bool stopped() const;

private:
    void workerLoop();

    std::vector<std::thread> m_workers;
    std::deque<std::function<void()>> m_tasks;
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    size_t m_running = 0;
    bool m_stop = false;
};
