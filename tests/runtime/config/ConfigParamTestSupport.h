/*
 * Gives tests a capture thread that only waits in its loop, a polling wait with a time limit, and
 * binary helpers that write or read a whole file. The thread's loop body and destructor share one
 * flag under one mutex, so deletion can cut a pending wait short.
 */
#pragma once

#include "runtime/thread/ICaptureThread.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace configtest {

// A capture thread that only idles, so that its running / paused state is what the callbacks set.
class FakeCaptureThread : public ICaptureThread {
public:
    void startThread() override { IBaseThread::startThread(true, ThreadOpt_NoWait); }
    void stopThread() override { pauseThread(ThreadOpt_NoWait); }
    ~FakeCaptureThread() override
    {
        {
            // Changing the flag under the mutex keeps it from slipping between the loop's check
            // and its sleep, which would lose the wake-up.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ending = true;
        }
        m_wake.notify_all();
        // Must run here, while m_mutex and m_wake still exist, because ThreadRun uses both.
        deleteThread();
    }
    bool started() const { return threadIsRunning() && !threadIsPause(); }

protected:
    void ThreadRun() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_ending; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_ending = false;
};

// Waits (bounded) until the condition holds.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        // Tested after the condition, so a condition that already holds succeeds even with a zero
        // bound.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace configtest
