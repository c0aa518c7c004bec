#include "runtime/timer/CTimerThread.h"

#include "runtime/utils/CMiscUtils.h"

#include <event2/event.h>
#include <event2/thread.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <exception>
#include <system_error>
#include <vector>

namespace {

// The tick event's callback; arg is the timer thread object.
void timerCallBack(evutil_socket_t, short, void* arg)
{
    static_cast<CTimerThread*>(arg)->timerCallback();
}

// Other threads break the loop off, so libevent must lock its bases; this has to be in force
// before the first base is made (a timer thread may be built before the main loop).
void enableLibeventThreads()
{
    static std::once_flag once;
    std::call_once(once, [] { evthread_use_pthreads(); });
}

}  // namespace

CTimerThread::CTimerThread(int tickMs) : m_startTime(std::chrono::steady_clock::now())
{
    initTimer(tickMs);
}

CTimerThread::~CTimerThread()
{
    exitTimerThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timers.clear();
}

void CTimerThread::initTimer(int tickMs)
{
    enableLibeventThreads();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_thread.joinable()) {
        // Made again after exitTimerThread: the new thread runs its loop.
        m_exiting = false;
    }
    if (m_eventBase == nullptr) {
        m_eventBase = event_base_new();
        if (m_eventBase == nullptr) {
            spdlog::error("{} event_base_new error", m_name);
        }
    }
    if (m_eventBase != nullptr) {
        // A second call only changes the period: freeing the event here could wait for a running
        // tick, which itself waits for our mutex.
        if (m_tickEvent == nullptr) {
            m_tickEvent = event_new(m_eventBase, -1, EV_PERSIST, timerCallBack, this);
            if (m_tickEvent == nullptr) {
                spdlog::error("{} event_new error", m_name);
            }
        }
        if (m_tickEvent != nullptr) {
            timeval period{};
            period.tv_sec = tickMs / 1000;
            period.tv_usec = (tickMs % 1000) * 1000;
            event_add(m_tickEvent, &period);
        }
    }
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(&CTimerThread::threadMain, this);
        } catch (const std::system_error& e) {
            // Without a thread the timers never fire; the object stays usable otherwise.
            spdlog::error("{} thread start failed: {}", m_name, e.what());
        }
    }
}

void CTimerThread::threadMain()
{
    const std::string name = m_name;
    SOwnThreadLoop ownLoop;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ownLoop = &ownLoop;
        m_armed.wait(lock, [this] { return m_hasTimer || m_exiting; });
        if (m_exiting) {
            // Ended before any timer was started, or during destruction: no call into the
            // subclass, only the loop objects go.
            freeLoopLocked();
            m_ownLoop = nullptr;
            return;
        }
    }
    try {
        timerRun();
    } catch (const std::exception& e) {
        spdlog::error("{}/{} {}", name, "timerRun", e.what());
    } catch (...) {
        spdlog::error("{}/{} failed", name, "timerRun");
    }
    if (ownLoop.objectGone) {
        // Destroyed from its own timerEvent: the loop objects are ours now, the object is gone.
        if (ownLoop.tickEvent != nullptr) {
            event_free(ownLoop.tickEvent);
        }
        if (ownLoop.eventBase != nullptr) {
            event_base_free(ownLoop.eventBase);
        }
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    freeLoopLocked();
    m_ownLoop = nullptr;
}

void CTimerThread::preTimerRun()
{
    CMiscUtils::setThreadName(m_name);
}

void CTimerThread::timerRun()
{
    preTimerRun();
    event_base* base = nullptr;
    const SOwnThreadLoop* ownLoop = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        base = m_eventBase;
        ownLoop = m_ownLoop;
    }
    if (base == nullptr) {
        return;
    }
    spdlog::debug("{}/{} enter loop", m_name, "timerRun");
    event_base_dispatch(base);
    if (ownLoop != nullptr && ownLoop->objectGone) {
        return;  // destroyed from its own timerEvent: nothing of the object may be touched
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    spdlog::debug("{}/{} exit loop", m_name, "timerRun");
    freeLoopLocked();
}

void CTimerThread::freeLoopLocked()
{
    if (m_tickEvent != nullptr) {
        event_free(m_tickEvent);
        m_tickEvent = nullptr;
    }
    if (m_eventBase != nullptr) {
        event_base_free(m_eventBase);
        m_eventBase = nullptr;
    }
}

void CTimerThread::exitTimerThread()
{
    const bool onOwnThread = m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_exiting = true;
        if (m_eventBase != nullptr) {
            // loopexit rather than loopbreak: it is an event of the base, so it also ends a loop
            // that the thread has not entered yet (loopbreak would be forgotten on entry).
            event_base_loopexit(m_eventBase, nullptr);
        }
        if (onOwnThread && m_ownLoop != nullptr && !m_ownLoop->objectGone) {
            // Destroyed from its own timerEvent: the thread outlives the object, so it takes the
            // loop objects along and frees them once the loop has returned.
            m_ownLoop->objectGone = true;
            m_ownLoop->tickEvent = m_tickEvent;
            m_ownLoop->eventBase = m_eventBase;
            m_tickEvent = nullptr;
            m_eventBase = nullptr;
        }
    }
    m_armed.notify_all();
    if (!m_thread.joinable()) {
        return;
    }
    if (onOwnThread) {
        // Nobody is left to join it: it ends by itself after this tick.
        m_thread.detach();
        return;
    }
    m_thread.join();
}

int64_t CTimerThread::nowUs() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_startTime)
        .count();
}

int CTimerThread::startTimer(int ms)
{
    // Shared by every timer thread of the process, so ids are unique; 0 is never handed out.
    static std::atomic<int> timerId{1001};

    auto item = std::make_shared<_tagSTimerItem>();
    item->id = timerId.fetch_add(1);
    item->interval = static_cast<int64_t>(ms) * 1000;
    item->enabled = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        item->last = nowUs();
        m_timers[item->id] = item;
        spdlog::debug("{}/{} timerId {}", m_name, "startTimer", item->id);
        m_hasTimer = true;
    }
    m_armed.notify_all();
    return item->id;
}

void CTimerThread::stopTimer(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_timers.find(id);
    if (it != m_timers.end()) {
        it->second->enabled = false;
    }
}

void CTimerThread::restartTimer(int id, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_timers.find(id);
    if (it != m_timers.end()) {
        it->second->interval = static_cast<int64_t>(ms) * 1000;
        it->second->last = nowUs();
        it->second->enabled = true;
    }
}

int CTimerThread::killTimer(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_timers.find(id);
    if (it == m_timers.end()) {
        spdlog::debug("{}/{} timerId {} not found", m_name, "killTimer", id);
        return 0;
    }
    m_timers.erase(it);
    spdlog::debug("{}/{} {} timerId {}", m_name, "killTimer", m_timers.size(), id);
    return 0;
}

void CTimerThread::timerCallback()
{
    std::vector<int> due;
    const SOwnThreadLoop* ownLoop = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ownLoop = m_ownLoop;
        const int64_t now = nowUs();
        for (auto& [id, item] : m_timers) {
            if (item->enabled && now - item->last >= item->interval) {
                item->last = now;
                due.push_back(id);
            }
        }
    }
    // True once a timerEvent has destroyed this object on its own thread.
    const auto objectGone = [ownLoop] { return ownLoop != nullptr && ownLoop->objectGone; };
    for (int id : due) {
        // Nothing may escape into the event loop's C callback; one failing timer spoils no other.
        try {
            timerEvent(id);
        } catch (const std::exception& e) {
            if (objectGone()) {
                spdlog::error("timerEvent timerId {} failed: {}", id, e.what());
                return;
            }
            spdlog::error("{}/{} timerId {} failed: {}", m_name, "timerEvent", id, e.what());
        } catch (...) {
            if (objectGone()) {
                spdlog::error("timerEvent timerId {} failed", id);
                return;
            }
            spdlog::error("{}/{} timerId {} failed", m_name, "timerEvent", id);
        }
        if (objectGone()) {
            return;
        }
    }
}
