#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// A sleep that tests can replace: the thread sleeps for real unless a function was put in its
// place (an empty function restores the real sleep). The function is copied out under the lock, so
// replacing it while another thread sleeps through it is safe.
class CSleepSeam {
public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    void set(Sleep sleep)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sleep = std::move(sleep);
    }

    // Whether a function stands in for the real sleep.
    bool replaced() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<bool>(m_sleep);
    }

    void operator()(std::chrono::milliseconds duration) const
    {
        Sleep sleep;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            sleep = m_sleep;
        }
        if (sleep) {
            sleep(duration);
        } else {
            std::this_thread::sleep_for(duration);
        }
    }

private:
    mutable std::mutex m_mutex;
    Sleep m_sleep;
};
