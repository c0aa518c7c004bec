#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testwait {

// Generous bound: only a broken implementation ever reaches it, and slow sanitizer builds must not.
inline constexpr std::chrono::seconds kBound{10};

// For state that offers no notification of its own (flags inside the class under test): re-checks
// until the predicate holds or the bound passes.
template <typename Pred>
bool until(Pred pred, std::chrono::milliseconds bound = kBound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A counter that test threads bump and the test waits on.
class Counter {
public:
    void add(int n = 1)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_value += n;
        }
        m_cond.notify_all();
    }
    int value() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    bool waitAtLeast(int n, std::chrono::milliseconds bound = kBound)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, bound, [&] { return m_value >= n; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_value = 0;
};

// Closed until opened; waiters are released by open().
class Gate {
public:
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_cond.notify_all();
    }
    bool wait(std::chrono::milliseconds bound = kBound)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, bound, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open = false;
};

}  // namespace testwait
