/*
 * Passes settings to a pool task through a single slot guarded by one mutex. A request fills the
 * slot and starts a task only when none is draining; the task empties the slot until it finds
 * nothing, then wakes the waiters.
 */
#include "module/base/network/CNetworkApplyQueue.h"

#include "module/base/network/CNetworkUtils.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CWorkerManager.h"
#include "runtime/worker/ThreadPool.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <utility>

CNetworkApplyQueue::CNetworkApplyQueue(std::string iface)
    : m_iface(std::move(iface)), m_shared(std::make_shared<SShared>())
{
}

void CNetworkApplyQueue::request(const tagSNetworkSetting& setting)
{
    {
        std::lock_guard lock(m_shared->mutex);
        // Overwrites a setting not yet taken: while A is being applied, requests B and then C
        // leave only C to follow.
        m_shared->pending = setting;
        if (m_shared->draining) {
            return;
        }
        // Set under the same lock as the test above, so two callers cannot both start a task.
        m_shared->draining = true;
    }
    std::string failure = "no worker pool";
    try {
        CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager();
        if (workers != nullptr) {
            // Captures copies rather than `this`, because the queue may be destroyed before the
            // task ends.
            workers->getThreadPool().enqueue([shared = m_shared, iface = m_iface] { drain(shared, iface); });
            return;
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Only while the program ends: the pool takes no more work, and the setting is dropped.
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->pending.reset();
        // Left true, this would make every later request return early with no task to serve it.
        m_shared->draining = false;
    }
    m_shared->idle.notify_all();
    spdlog::error("CNetworkApplyQueue: setting for {} not applied: {}", m_iface, failure);
}

bool CNetworkApplyQueue::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->idle.wait_for(lock, timeout, [this] { return !m_shared->draining; });
}

void CNetworkApplyQueue::drain(const std::shared_ptr<SShared>& shared, const std::string& iface)
{
    for (;;) {
        tagSNetworkSetting next;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->pending) {
                // Cleared under the lock that found the slot empty; otherwise a request arriving
                // in between would count on a task that is already leaving.
                shared->draining = false;
                shared->idle.notify_all();
                return;
            }
            next = *shared->pending;
            shared->pending.reset();
        }
        try {
            // Runs without the lock, so request() can store a newer setting meanwhile.
            CNetworkUtils::SetIpAddress(next, iface);
        } catch (const std::exception& e) {
            spdlog::error("CNetworkApplyQueue: applying the setting to {} failed: {}", iface, e.what());
        } catch (...) {
            spdlog::error("CNetworkApplyQueue: applying the setting to {} failed", iface);
        }
    }
}
