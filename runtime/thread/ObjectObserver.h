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
// A notification calls the receivers of a copy of the list without holding the mutex, so a receiver
// may attach or detach (itself or others) while it is being called; the change counts from the next
// notification. DetachReceiver called from outside a notification waits until notifications running
// on other threads have finished, so a receiver that detaches in its destructor is never called
// afterwards. Do not hold, while detaching, a lock that a receiver takes in its callback.
template <typename T>
class ObjectObserver {
public:
    using Receivers = std::multimap<ExecutionPriority, T*>;

    // A receiver already in the list (with any priority) is left as it is.
    void AttachReceiver(T* receiver, ExecutionPriority priority)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_receivers) {
            if (entry.second == receiver) {
                return;
            }
        }
        // multimap::insert places the new entry after the entries with the same key.
        m_receivers.insert({priority, receiver});
    }

    // Removes the first entry of the receiver; an absent receiver changes nothing.
    void DetachReceiver(T* receiver)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_receivers.begin(), m_receivers.end(),
                               [receiver](const auto& entry) { return entry.second == receiver; });
        if (it == m_receivers.end()) {
            return;
        }
        m_receivers.erase(it);
        const std::thread::id self = std::this_thread::get_id();
        if (std::find(m_notifying.begin(), m_notifying.end(), self) != m_notifying.end()) {
            // Detaching from inside a notification: waiting here could wait for ourselves.
            return;
        }
        m_notified.wait(lock, [this] { return m_notifying.empty(); });
    }

    Receivers copyReceivers() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_receivers;
    }

    // Calls call(receiver) for each receiver of a copy of the list, in order; null entries are skipped.
    template <typename Fn>
    void notifyReceivers(Fn&& call)
    {
        Receivers receivers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            receivers = m_receivers;
            m_notifying.push_back(std::this_thread::get_id());
        }
        NotifyingMark mark{*this};
        for (const auto& entry : receivers) {
            if (entry.second != nullptr) {
                call(entry.second);
            }
        }
    }

private:
    // Removes this thread's notification mark when the notification ends, also by an exception.
    struct NotifyingMark {
        ObjectObserver& owner;
        ~NotifyingMark()
        {
            {
                std::lock_guard<std::mutex> lock(owner.m_mutex);
                auto it = std::find(owner.m_notifying.begin(), owner.m_notifying.end(), std::this_thread::get_id());
                if (it != owner.m_notifying.end()) {
                    owner.m_notifying.erase(it);
                }
            }
            owner.m_notified.notify_all();
        }
    };

    mutable std::mutex m_mutex;
    Receivers m_receivers;
    // Threads inside notifyReceivers (one entry per running notification).
    std::vector<std::thread::id> m_notifying;
    std::condition_variable m_notified;
};
