#include "core/libevent/CHostFrameThread.h"

#include "core/libevent/CallbackGuard.h"
#include "runtime/utils/CMiscUtils.h"

CHostFrameThread::~CHostFrameThread()
{
    stop();
}

void CHostFrameThread::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running) {
        return;
    }
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void CHostFrameThread::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        m_tasks.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

bool CHostFrameThread::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) {
            return false;
        }
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

void CHostFrameThread::run()
{
    CMiscUtils::setThreadName("HostFrames");
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_running || !m_tasks.empty(); });
            if (!m_running) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        libeventGuard::guarded("tcp-lif", "hostFrame", task);
    }
}
