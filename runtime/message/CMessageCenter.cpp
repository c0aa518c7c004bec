#include "runtime/message/CMessageCenter.h"

#include "runtime/message/CMesssgBase.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <exception>
#include <utility>

namespace {

std::atomic<CMessageCenter::LoopWake> g_loopWake{nullptr};

}  // namespace

void CMessageCenter::setLoopWake(LoopWake wake)
{
    g_loopWake = wake;
}

CMessageCenter* CMessageCenter::instance()
{
    // Never destroyed: publishers on other threads may outlive static destruction.
    static CMessageCenter* center = new CMessageCenter([] {
        if (const LoopWake wake = g_loopWake.load()) {
            wake();
        }
    });
    return center;
}

CMessageCenter::CMessageCenter(std::function<void()> wake) : m_wake(std::move(wake)) {}

void CMessageCenter::subscribe(const std::string& topic, Handler handler)
{
    // An empty handler would only fail at delivery time, inside the loop.
    if (!handler) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_handlers[topic].push_back(std::move(handler));
}

void CMessageCenter::publish(std::shared_ptr<CMesssgBase> message)
{
    if (!message) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(message));
    }
    m_wake();
}

void CMessageCenter::processMessage()
{
    std::shared_ptr<CMesssgBase> message;
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty()) {
            return;
        }
        message = std::move(m_queue.front());
        m_queue.pop_front();
        // Handlers run without the lock so that they may publish.
        if (auto it = m_handlers.find(message->topic); it != m_handlers.end()) {
            handlers = it->second;
        }
    }

    // Called from the loop's C callback: nothing may escape from here.
    for (const Handler& handler : handlers) {
        try {
            handler(message);
        } catch (const std::exception& e) {
            spdlog::error("CMessageCenter handler of {} failed: {}", message->topic, e.what());
        } catch (...) {
            spdlog::error("CMessageCenter handler of {} failed", message->topic);
        }
    }

    bool more = false;
    {
        std::lock_guard lock(m_mutex);
        more = !m_queue.empty();
    }
    // The next message waits for a later turn of the loop, behind the other
    // events that are ready.
    if (more) {
        m_wake();
    }
}
