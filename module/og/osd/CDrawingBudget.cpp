#include "module/og/osd/CDrawingBudget.h"

#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorkerManager.h"
#include "runtime/worker/ThreadPool.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <utility>

namespace {
// Every drawing counts under one key: the budget is the device's.
constexpr CShareBudget::Key kWholeDevice = 0;
constexpr double kDrawingMiB = 1024.0 * 1024.0;
}  // namespace

CDrawingBudget& CDrawingBudget::instance()
{
    static CDrawingBudget budget;
    return budget;
}

CDrawingBudget::CDrawingBudget(std::size_t total) : m_budget(total, total) {}

bool CDrawingBudget::run(std::size_t bytes, Work work)
{
    if (bytes == 0) {
        return startOnPool(std::move(work));
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Those that wait go first: a small drawing never overtakes a large one for ever.
        if (!m_waiting.empty() || !m_budget.tryTake(kWholeDevice, bytes)) {
            if (m_waiting.size() >= kMaxWaiting) {
                spdlog::error("drawing of {:.1f} MiB not queued: {} drawings wait already", bytes / kDrawingMiB,
                              m_waiting.size());
                return false;
            }
            spdlog::info("drawing of {:.1f} MiB waits: {:.1f} of {:.1f} MiB drawing", bytes / kDrawingMiB,
                         m_budget.heldInAll() / kDrawingMiB, m_budget.totalLimit() / kDrawingMiB);
            m_waiting.push_back({bytes, std::move(work)});
            return true;
        }
    }
    return begin(bytes, std::move(work));
}

bool CDrawingBudget::runEvent(std::size_t bytes, const std::shared_ptr<CBaseEvent>& event)
{
    if (event == nullptr) {
        return false;
    }
    return run(bytes, [event] {
        CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager();
        if (workers != nullptr) {
            // Failures were told to the event's creator; an inline run rethrows them for us to log.
            workers->process(event);
        }
    });
}

bool CDrawingBudget::begin(std::size_t bytes, Work work)
{
    const bool started = startOnPool([this, bytes, work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& error) {
            spdlog::error("drawing failed: {}", error.what());
        } catch (...) {
            spdlog::error("drawing failed");
        }
        finish(bytes);
    });
    if (!started) {
        finish(bytes);
    }
    return started;
}

void CDrawingBudget::finish(std::size_t bytes)
{
    std::deque<SWaiting> ready;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_budget.give(kWholeDevice, bytes);
        while (!m_waiting.empty() && m_budget.tryTake(kWholeDevice, m_waiting.front().bytes)) {
            ready.push_back(std::move(m_waiting.front()));
            m_waiting.pop_front();
        }
    }
    for (SWaiting& next : ready) {
        if (!begin(next.bytes, std::move(next.work))) {
            spdlog::error("waiting drawing of {:.1f} MiB dropped: no thread takes it", next.bytes / kDrawingMiB);
        }
    }
}

bool CDrawingBudget::startOnPool(Work work)
{
    Start start;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        start = m_start;
    }
    if (start) {
        return start(std::move(work));
    }
    CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager();
    if (workers == nullptr) {
        return false;
    }
    try {
        workers->getThreadPool().enqueue(std::move(work));
        return true;
    } catch (const std::exception& error) {
        spdlog::error("drawing not queued: {}", error.what());
        return false;
    }
}

std::size_t CDrawingBudget::waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting.size();
}

void CDrawingBudget::setStartForTesting(Start start)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_start = std::move(start);
}
