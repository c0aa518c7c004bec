#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// The delivery thread of one payload type: runs queued deliveries one at a
// time, in the order they were queued.
class SelfMessagerThread {
public:
    // Starts the thread.
    SelfMessagerThread();
    // Lets the task in hand finish, drops the queued ones and joins.
    ~SelfMessagerThread();
    SelfMessagerThread(const SelfMessagerThread&) = delete;
    SelfMessagerThread& operator=(const SelfMessagerThread&) = delete;

    // Any thread: appends the task and wakes the delivery thread.
    template <class F>
    void addFun2Thread(F&& task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.emplace_back(std::forward<F>(task));
        }
        m_condition.notify_one();
    }

    // How many delivery threads were ever made in this process.
    static uint64_t createdCount();

private:
    void messagerThreadFun();

    std::thread m_thread;
    std::deque<std::function<void()>> m_tasks;
    std::mutex m_mutex;
    bool m_stop = false;
    std::condition_variable m_condition;
};
