#pragma once

#include "core/interface/SFrameWrapper.h"
#include "runtime/utils/CShareBudget.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

struct event;
struct event_base;
struct bufferevent;

// Work for the event loop from other threads: writes and closes of host connections (by handle
// and generation), connections whose reading resumes, and the loop's own chores (a sweep of ended
// connections, the idle checks run now). The loop is woken once for whatever came since it last
// took the work.
class CHostLoopMailbox {
public:
    struct SPostedWrite {
        bufferevent* bev;
        uint64_t generation;
        std::shared_ptr<SFrameWrapper> frame;  // none: close the connection
        std::string closeReason;               // none: closed without a line of its own
        CShareBudget::Key host = 0;            // what the frame counts in the answers' shares
    };
    // What the loop takes at once.
    struct SWork {
        std::deque<SPostedWrite> writes;
        std::vector<std::pair<bufferevent*, uint64_t>> resumes;
        bool fireTimers = false;
        bool sweep = false;
    };
    enum class EPosted { Taken, NoLoop, Full };

    // Loop start: `onWork` runs on the loop when work came. Loop end: what waits is dropped.
    void open(event_base* base, std::function<void()> onWork);
    void close();

    // Any thread. A write is taken while fewer than `limit` wait (`waiting` says how many did).
    EPosted postWrite(SPostedWrite write, std::size_t limit, std::size_t& waiting);
    void postClose(bufferevent* bev, uint64_t generation, const std::string& reason);
    void postResume(bufferevent* bev, uint64_t generation);
    void postSweep();
    void postIdleChecks();

    // Loop thread: takes what waits; what is posted from now on wakes the loop again.
    SWork take();

private:
    // Any thread: `change` records work for the loop under the post mutex (nothing when the loop
    // is gone), and the loop is woken when that work is the first since it last emptied the queue.
    template <typename Change>
    void post(Change&& change)
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_event == nullptr) {
                return;
            }
            change();
            wake = wakeNeededLocked();
        }
        if (wake) {
            wakeLoop();
        }
    }
    // Under m_mutex: true for the first work since the loop last emptied the queue.
    bool wakeNeededLocked();
    // Outside m_mutex: activates the post event.
    void wakeLoop();
    static void postedCallback(int fd, short events, void* arg);

    std::mutex m_mutex;
    // Held shared while the post event is activated (outside m_mutex), alone while it is made or freed.
    std::shared_mutex m_eventLife;
    struct event* m_event = nullptr;
    // The post event was activated and the loop has not yet emptied the queue (under m_mutex).
    bool m_wakePending = false;
    SWork m_work;
    std::function<void()> m_onWork;
};
