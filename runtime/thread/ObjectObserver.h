#pragma once

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Order key of the receivers of a notification: smaller values are called first.
enum ExecutionPriority : int {
    ExecutionPriority_High = 0,
    ExecutionPriority_Normal = 1,
};

// A priority-ordered list of receivers of one notification interface T. Receivers are not owned;
// equal priorities keep the order of attachment.
//
// A notification walks a copy of the list without holding the mutex, so a receiver may attach or
// detach (itself or others) while it is being called. A receiver attached during a notification is
// called from the next one. A detached receiver is never called again, not even by a notification
// that is running: each receiver is looked up in the list just before its call. DetachReceiver
// waits until calls of that receiver running on other threads have ended, so a receiver that
// detaches at the start of its destructor is never called while or after it is destroyed. A
// receiver may detach itself from inside its own call: that call is not waited for (it is the
// caller's own). Do not hold, while detaching, a lock that the receiver takes in its callback.
template <typename T>
class ObjectObserver {
public:
    using Receivers = std::multimap<ExecutionPriority, T*>;

    // A receiver already in the list (with any priority) is left as it is.
    void AttachReceiver(T* receiver, ExecutionPriority priority)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (attachedLocked(receiver)) {
            return;
        }
        // multimap::insert places the new entry after the entries with the same key.
        m_receivers.insert({priority, receiver});
    }

    // Removes the first entry of the receiver; an absent receiver changes nothing. Returns once no
    // call of the receiver runs on another thread.
    void DetachReceiver(T* receiver)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_receivers.begin(), m_receivers.end(),
                               [receiver](const auto& entry) { return entry.second == receiver; });
        if (it != m_receivers.end()) {
            m_receivers.erase(it);
        }
        // Also when it was absent: a receiver detached earlier may still be in a call that began
        // before, and its owner is about to destroy it.
        const std::thread::id self = std::this_thread::get_id();
        m_callEnded.wait(lock, [this, receiver, self] {
            return std::none_of(m_calls.begin(), m_calls.end(), [receiver, self](const SCall& call) {
                return call.receiver == receiver && call.thread != self;
            });
        });
    }

    Receivers copyReceivers() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_receivers;
    }

    // Calls call(receiver) for each receiver of a copy of the list, in order, skipping null entries
    // and receivers detached since the copy was taken.
    template <typename Fn>
    void notifyReceivers(Fn&& call)
    {
        const Receivers receivers = copyReceivers();
        for (const auto& entry : receivers) {
            T* receiver = entry.second;
            if (receiver == nullptr) {
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!attachedLocked(receiver)) {
                    continue;
                }
                m_calls.push_back({std::this_thread::get_id(), receiver});
            }
            CallMark mark{*this, receiver};
            call(receiver);
        }
    }

private:
    struct SCall {
        std::thread::id thread;
        T* receiver;
    };

    // Ends the mark of a call when the call returns, also by an exception.
    struct CallMark {
        ObjectObserver& owner;
        T* receiver;
        ~CallMark()
        {
            // Notified under the mutex: a detacher that wakes may let the list's holder be destroyed.
            std::lock_guard<std::mutex> lock(owner.m_mutex);
            const std::thread::id self = std::this_thread::get_id();
            auto it = std::find_if(owner.m_calls.begin(), owner.m_calls.end(), [this, self](const SCall& call) {
                return call.receiver == receiver && call.thread == self;
            });
            if (it != owner.m_calls.end()) {
                owner.m_calls.erase(it);
            }
            owner.m_callEnded.notify_all();
        }
    };

    bool attachedLocked(const T* receiver) const
    {
        return std::any_of(m_receivers.begin(), m_receivers.end(),
                           [receiver](const auto& entry) { return entry.second == receiver; });
    }

    mutable std::mutex m_mutex;
    Receivers m_receivers;
    // The calls running now, one entry per call (a notification may run inside another one).
    std::vector<SCall> m_calls;
    std::condition_variable m_callEnded;
};
