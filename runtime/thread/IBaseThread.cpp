#include "runtime/thread/IBaseThread.h"

#include "runtime/utils/CMiscUtils.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <string>
#include <system_error>
#include <typeinfo>

IBaseThread::~IBaseThread()
{
    if (isOwnThread()) {
        // The thread's own work let go of the last reference to this object's owner: a thread
        // cannot join itself. It is let run out; BaseThreadRun sees the flag and touches nothing of
        // this object again.
        m_running = false;
        if (m_destroyedByOwnThread != nullptr) {
            *m_destroyedByOwnThread = true;
        }
        // No lock, as in deleteThread from the own pass: whoever holds it may be joining this thread.
        if (m_thread != nullptr && m_thread->joinable()) {
            m_thread->detach();
        }
        m_thread.reset();
        spdlog::info("Thread stopped by its own pass.");
        return;
    }
    deleteThread();
}

const char* IBaseThread::typeName() const
{
    return typeid(*this).name();
}

bool IBaseThread::isOwnThread() const
{
    return m_ownId.load() == std::this_thread::get_id();
}

void IBaseThread::joinEndedThreadLocked()
{
    // Called with running cleared: the thread has left its loop or leaves it after the pass in
    // hand (also a thread that stopped by itself, through an exception or its own deleteThread).
    if (m_thread == nullptr) {
        return;
    }
    if (m_thread->joinable()) {
        m_thread->join();
    }
    m_thread.reset();
    spdlog::info("Thread stopped. {}", typeName());
}

void IBaseThread::creatThread(bool runNow)
{
    if (isOwnThread()) {
        // From its own pass, after a deleteThread in that pass: the thread is still here, so it
        // simply carries on instead of making a second one.
        if (m_running.exchange(true)) {
            spdlog::info("Thread is already running. {}", typeName());
            return;
        }
        m_paused = !runNow;
        spdlog::info("Thread start . {}", typeName());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        if (m_running.load()) {
            spdlog::info("Thread is already running. {}", typeName());
            return;
        }
        joinEndedThreadLocked();
        m_paused = !runNow;
        m_running = true;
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
    bool live = false;
    if (isOwnThread()) {
        live = m_running.load();
    } else {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        // A thread that ended by itself counts as none: starting it makes a new one.
        live = m_thread != nullptr && m_running.load();
    }
    if (live) {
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

    if (isOwnThread()) {
        // Asked from its own pass: the loop ends after this pass. The thread object stays until
        // the next startThread or the destructor joins it. No lock here: whoever holds it may be
        // joining this very thread.
        return;
    }
    std::lock_guard<std::mutex> lock(m_threadMutex);
    joinEndedThreadLocked();
}

void IBaseThread::BaseThreadRun()
{
    bool destroyed = false;
    m_destroyedByOwnThread = &destroyed;
    m_ownId = std::this_thread::get_id();
    const std::string name = typeName();
    CMiscUtils::setThreadName(name.substr(0, 15));
    // Runs one piece of work with the owner held; false once letting the owner go has destroyed
    // this object (then nothing of it may be touched).
    auto holding = [this, &destroyed](auto work) {
        std::shared_ptr<void> owner = keepOwnerForPass();
        work();
        owner.reset();
        return !destroyed;
    };
    try {
        if (!holding([this] { preRun(); })) {
            return;
        }
        while (m_running) {
            while (m_paused) {
                if (!holding([this] { pauseThread_callBack(); })) {
                    return;
                }
                spdlog::info("tarvik IBaseThread wait {}", name);
                {
                    std::unique_lock<std::mutex> lock(m_pauseMutex);
                    m_condition.wait(lock, [this] { return !m_paused; });
                }
                spdlog::info("tarvik IBaseThread wait done {}", name);
                if (!holding([this] { resumeThread_callBack(); })) {
                    return;
                }
            }
            // Woken by deleteThread: a thread on its way out starts no further pass (the pass could
            // block on work that its owner has already stopped feeding).
            if (!m_running) {
                break;
            }
            if (!holding([this] {
                    std::lock_guard<std::mutex> lock(m_runMutex);
                    ThreadRun();
                })) {
                return;
            }
        }
        if (!holding([this] { afterRun(); })) {
            return;
        }
    } catch (const std::exception& e) {
        spdlog::error("Thread ended by exception. {} {}", name, e.what());
        if (destroyed) {
            return;
        }
        m_running = false;
    } catch (...) {
        spdlog::error("Thread ended by exception. {}", name);
        if (destroyed) {
            return;
        }
        m_running = false;
    }
    // Cleared last: once the thread is gone its id may be handed to another thread.
    m_ownId = std::thread::id();
}
