/*
 * Runs a derived class's capture cycle on a thread of its own, with an atomic flag that keeps the
 * loop going and a condition variable that cuts a wait short on stop.
 */
#include "module/deviceMonitor/monitoring/IDataCaptureBase.h"

#include <spdlog/spdlog.h>

IDataCaptureBase::~IDataCaptureBase()
{
    stopThread();
}

void IDataCaptureBase::startThread()
{
    if (m_running.exchange(true)) {
        return;
    }
    // A thread that ended after an earlier stop is joined before its handle is replaced.
    if (m_thread && m_thread->joinable()) {
        m_thread->join();
    }
    m_thread = std::make_unique<std::thread>([this] { BaseThreadRun(); });
}

void IDataCaptureBase::stopThread()
{
    {
        // Without the mutex, the flag could fall between a waiter's test and its sleep; the notify
        // would be lost and the join would last the rest of the period.
        std::lock_guard lock(m_wakeMutex);
        m_running = false;
    }
    m_wakeCondition.notify_all();
    spdlog::info("stopThread!!!");
    if (m_thread && m_thread->joinable()) {
        m_thread->join();
    }
    m_thread.reset();
}

bool IDataCaptureBase::waitWhileRunning(std::chrono::milliseconds period)
{
    std::unique_lock lock(m_wakeMutex);
    m_wakeCondition.wait_for(lock, period, [this] { return !m_running.load(); });
    return m_running.load();
}

void IDataCaptureBase::BaseThreadRun()
{
    try {
        preRun();
        while (m_running.load()) {
            ThreadRun();
        }
    } catch (const std::exception& error) {
        spdlog::error("{} capture cycle failed: {}", m_name, error.what());
    } catch (...) {
        spdlog::error("{} capture cycle failed", m_name);
    }
}
