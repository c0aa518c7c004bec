/*
 * Posts from other threads gather in one batch under m_mutex, and the first of them activates a
 * libevent event whose callback runs m_onWork on the loop. That handler has to reach take(), which
 * swaps the batch out and clears m_wakePending; until then later posts join the batch without a
 * wake. While m_event is null, posts are turned away.
 */
#include "core/libevent/CHostLoopMailbox.h"

#include "core/libevent/CallbackGuard.h"

#include <event2/event.h>

void CHostLoopMailbox::open(event_base* base, std::function<void()> onWork)
{
    std::unique_lock<std::shared_mutex> life(m_eventLife);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onWork = std::move(onWork);
    // With no descriptor and no timeout, only event_active() fires it.
    m_event = event_new(base, -1, EV_PERSIST, postedCallback, this);
    event_add(m_event, nullptr);
    m_wakePending = false;
}

void CHostLoopMailbox::close()
{
    // Taken before m_mutex, as in open(); it waits out a wakeLoop() still activating the event,
    // which would otherwise be freed under it.
    std::unique_lock<std::shared_mutex> life(m_eventLife);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_event != nullptr) {
        event_free(m_event);
        m_event = nullptr;
    }
    m_work.writes.clear();
    m_work.resumes.clear();
    m_wakePending = false;
}

CHostLoopMailbox::EPosted CHostLoopMailbox::postWrite(SPostedWrite write, std::size_t limit, std::size_t& waiting)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        waiting = m_work.writes.size();
        if (m_event == nullptr) {
            return EPosted::NoLoop;
        }
        // Queued closes count too: with a limit of 2, one write and one close waiting refuse the
        // next write.
        if (waiting >= limit) {
            return EPosted::Full;
        }
        m_work.writes.push_back(std::move(write));
        wake = wakeNeededLocked();
    }
    if (wake) {
        wakeLoop();
    }
    return EPosted::Taken;
}

void CHostLoopMailbox::postClose(bufferevent* bev, uint64_t generation, const std::string& reason)
{
    // The null frame marks a close; it stays behind writes posted earlier, and no limit refuses
    // it.
    post([&] { m_work.writes.push_back({bev, generation, nullptr, reason, 0}); });
}

void CHostLoopMailbox::postResume(bufferevent* bev, uint64_t generation)
{
    post([&] { m_work.resumes.emplace_back(bev, generation); });
}

void CHostLoopMailbox::postSweep()
{
    post([this] { m_work.sweep = true; });
}

void CHostLoopMailbox::postIdleChecks()
{
    post([this] { m_work.fireTimers = true; });
}

CHostLoopMailbox::SWork CHostLoopMailbox::take()
{
    SWork work;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::swap(work, m_work);
    // What is posted from now on wakes the loop again.
    m_wakePending = false;
    return work;
}

bool CHostLoopMailbox::wakeNeededLocked()
{
    return !std::exchange(m_wakePending, true);
}

void CHostLoopMailbox::wakeLoop()
{
    // Outside the post mutex: the activation may wait for the event base's lock, and the loop
    // takes the post mutex to empty the queue; a sender waiting for the one must never hold the other.
    std::shared_lock<std::shared_mutex> life(m_eventLife);
    // close() may have freed the event after the post released m_mutex.
    if (m_event != nullptr) {
        event_active(m_event, EV_READ, 0);
    }
}

void CHostLoopMailbox::postedCallback(int, short, void* arg)
{
    libeventGuard::guarded("tcp-lif", "sendDataToHost", [arg] { static_cast<CHostLoopMailbox*>(arg)->m_onWork(); });
}
