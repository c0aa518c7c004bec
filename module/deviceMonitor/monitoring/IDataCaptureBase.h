#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A capture thread: runs ThreadRun again and again while it is running. Each
// cycle waits out its own period and returns early once the flag is cleared.
class IDataCaptureBase {
public:
    explicit IDataCaptureBase(std::string name) : m_name(std::move(name)) {}
    virtual ~IDataCaptureBase();
    IDataCaptureBase(const IDataCaptureBase&) = delete;
    IDataCaptureBase& operator=(const IDataCaptureBase&) = delete;

    // A second start while running starts nothing.
    void startThread();
    // Clears the flag, wakes the cycle and joins the thread. Never from the thread itself.
    // Concrete classes call it first in their destructor, so no cycle runs on a half-destroyed object.
    void stopThread();
    bool threadIsRunning() const { return m_running.load(); }
    const std::string& name() const { return m_name; }

protected:
    virtual void preRun() {}
    virtual void ThreadRun() = 0;
    // Waits up to `period` on the wake-up condition; false once the thread is stopping.
    bool waitWhileRunning(std::chrono::milliseconds period);

private:
    void BaseThreadRun();

    std::unique_ptr<std::thread> m_thread;
    std::atomic<bool> m_running{false};
    std::string m_name;
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
};
