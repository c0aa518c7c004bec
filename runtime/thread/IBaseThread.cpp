#include "runtime/thread/IBaseThread.h"

#include "runtime/utils/CMiscUtils.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <string>
#include <system_error>
#include <typeinfo>

IBaseThread::~IBaseThread()
{
    deleteThread();
}

const char* IBaseThread::typeName() const
{
    return typeid(*this).name();
}

void IBaseThread::creatThread(bool runNow)
{
    // exchange, not load-then-store: two starters must not both make a thread.
    if (m_running.exchange(true)) {
        spdlog::info("Thread is already running. {}", typeName());
        return;
    }
    m_paused = !runNow;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        try {
            m_thread = std::make_unique<std::thread>(&IBaseThread::BaseThreadRun, this);
        } catch (const std::system_error& e) {
            // The system refused a thread: stay without one, a later startThread tries again.
            m_running = false;
            spdlog::error("Thread start failed. {} {}", typeName(), e.what());
            return;
        }
    }
    spdlog::info("Thread start . {}", typeName());
}

void IBaseThread::startThread(bool runNow, EThreadOpt opt)
{
    bool hasThread = false;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        hasThread = m_thread != nullptr;
    }
    if (hasThread) {
        setPaused(!runNow, opt);
        spdlog::info("tarvik IBaseThread creatThread {} runNow{}", typeName(), runNow);
    } else {
        creatThread(runNow);
        spdlog::info("tarvik IBaseThread creatThread {} runNow:{}", typeName(), runNow);
    }
}

void IBaseThread::pauseThread(EThreadOpt opt)
{
    setPaused(true, opt);
}

void IBaseThread::resumeThread(EThreadOpt opt)
{
    setPaused(false, opt);
}

void IBaseThread::setPaused(bool paused, EThreadOpt opt)
{
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_paused = paused;
    }
    m_condition.notify_all();
    if (opt == ThreadOpt_Wait) {
        // A pass runs under the run mutex: once we hold it, no pass is running.
        std::lock_guard<std::mutex> lock(m_runMutex);
    }
}

void IBaseThread::deleteThread()
{
    m_running = false;
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_paused = false;
    }
    m_condition.notify_all();

    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_thread == nullptr || !m_thread->joinable()) {
        return;
    }
    if (m_thread->get_id() == std::this_thread::get_id()) {
        // Asked from its own pass: the loop ends after this pass; whoever deletes the object joins.
        return;
    }
    m_thread->join();
    m_thread.reset();
    spdlog::info("Thread stopped. {}", typeName());
}

void IBaseThread::BaseThreadRun()
{
    const std::string name = typeName();
    CMiscUtils::setThreadName(name.substr(0, 15));
    try {
        preRun();
        while (m_running) {
            while (m_paused) {
                pauseThread_callBack();
                spdlog::info("tarvik IBaseThread wait {}", name);
                {
                    std::unique_lock<std::mutex> lock(m_pauseMutex);
                    m_condition.wait(lock, [this] { return !m_paused; });
                }
                spdlog::info("tarvik IBaseThread wait done {}", name);
                resumeThread_callBack();
            }
            // Woken by deleteThread: a thread on its way out starts no further pass (the pass could
            // block on work that its owner has already stopped feeding).
            if (!m_running) {
                break;
            }
            std::lock_guard<std::mutex> lock(m_runMutex);
            ThreadRun();
        }
        afterRun();
    } catch (const std::exception& e) {
        m_running = false;
        spdlog::error("Thread ended by exception. {} {}", name, e.what());
    } catch (...) {
        m_running = false;
        spdlog::error("Thread ended by exception. {}", name);
    }
}
