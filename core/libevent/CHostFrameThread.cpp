#include "core/libevent/CHostFrameThread.h"

#include "core/libevent/CHostShares.h"
#include "core/libevent/CallbackGuard.h"
#include "runtime/utils/CMiscUtils.h"

#include <spdlog/spdlog.h>

CHostFrameThread::Key CHostFrameThread::hostKey(uint32_t address, uint64_t generation)
{
    return CHostShares::hostOf(address, generation, CHostShares::ERoad::Connection);
}

CHostFrameThread::~CHostFrameThread()
{
    stop();
}

void CHostFrameThread::start()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_running) {
        return;
    }
    // A thread stopped from its own task was not joined by the stop: it ends at its next look at
    // the state, before the new one takes the queues.
    if (m_thread.joinable()) {
        std::thread ended = std::move(m_thread);
        lock.unlock();
        ended.join();
        lock.lock();
        if (m_running) {
            return;
        }
    }
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

std::size_t CHostFrameThread::stop()
{
    std::size_t commands = 0;
    std::size_t notices = 0;
    bool wasRunning = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wasRunning = m_running;
        m_running = false;
        for (const auto& [key, tasks] : m_queues) {
            for (const STask& task : tasks) {
                ++(task.kind == EKind::Command ? commands : notices);
            }
        }
        m_queues.clear();
        m_turns.clear();
        m_held.clear();
        m_heldCount = 0;
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
    if (wasRunning) {
        spdlog::info("tcp-lif host-frame thread stopped, {} queued host commands dropped", commands);
    }
    return commands;
}

bool CHostFrameThread::post(Key key, std::function<void()> task, EKind kind)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) {
            return false;
        }
        std::deque<STask>& queue = m_queues[key];
        if (queue.empty()) {
            m_turns.push_back(key);
        }
        queue.push_back({std::move(task), kind});
    }
    m_wake.notify_one();
    return true;
}

void CHostFrameThread::reviewWaiting()
{
    if (m_heldCount.load() == 0) {
        return;
    }
    bool woken = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (m_gate(*it)) {
                m_turns.push_back(*it);
                it = m_held.erase(it);
                --m_heldCount;
                woken = true;
            } else {
                ++it;
            }
        }
    }
    if (woken) {
        m_wake.notify_one();
    }
}

bool CHostFrameThread::running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

void CHostFrameThread::run()
{
    CMiscUtils::setThreadName("HostFrames");
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_running || !m_turns.empty(); });
            if (!m_running) {
                return;
            }
            // One task of the queue whose turn it is; a queue with more goes to the back of the turns.
            const Key key = m_turns.front();
            m_turns.pop_front();
            auto queue = m_queues.find(key);
            if (m_gate && queue->second.front().kind == EKind::Command) {
                // Counted before the gate is asked: a give-back after the ask sees the count and
                // reviews the held hosts once this one is among them (it waits for the mutex).
                ++m_heldCount;
                if (!m_gate(key)) {
                    m_held.insert(key);
                    continue;
                }
                --m_heldCount;
            }
            task = std::move(queue->second.front().run);
            queue->second.pop_front();
            if (queue->second.empty()) {
                m_queues.erase(queue);
            } else {
                m_turns.push_back(key);
            }
        }
        libeventGuard::guarded("tcp-lif", "hostFrame", task);
    }
}
