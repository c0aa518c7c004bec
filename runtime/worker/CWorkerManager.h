#pragma once

#include "runtime/worker/CBaseEvent.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <string>

class CWorker;
class ThreadPool;

// Runs background events, inline or on a pool of 40 threads. For each event of a chain it makes the
// worker of the event's type, lets it process the event, tells the event's creator, and goes on with
// the chained next event on the same thread.
//
//   auto event = std::make_shared<CMyEvent>(..., creator);
//   CCenterManager::getInstance()->getWorkerManager()->run(event, EventRunMode_Pool);
//
// An event whose type has no worker is marked failed (CBaseEvent::isFailed) and its creator is told;
// the chain goes on. When the work of an event throws, the exception is logged, the event is marked
// failed and its creator is told; the rest of the chain is not run, and each of its events is marked
// failed and its creator told too. Inline runs then rethrow the exception to the caller of run.
class CWorkerManager {
public:
    static constexpr std::size_t kPoolThreads = 40;

    CWorkerManager();
    virtual ~CWorkerManager();
    CWorkerManager(const CWorkerManager&) = delete;
    CWorkerManager& operator=(const CWorkerManager&) = delete;

    // True when the event was run or queued; false for an unknown mode (logged) or a null event.
    // Queuing after the pool has begun to stop throws std::runtime_error.
    bool run(const std::shared_ptr<CBaseEvent>& event, EEventRunMode mode);
    // Processes the event and its chain on the calling thread.
    void process(const std::shared_ptr<CBaseEvent>& event);
    // A new worker for the event's type, owned by the caller, or null when the type has none.
    CWorker* getWoker(const std::shared_ptr<CBaseEvent>& event) const;

    ThreadPool& getThreadPool() { return *m_threadPool; }

private:
    // Processes the chain; returns the failure that ended it early (already reported), or null.
    std::exception_ptr processChain(const std::shared_ptr<CBaseEvent>& event);
    void failRestOfChain(const std::shared_ptr<CBaseEvent>& first, const std::string& reason);

    std::unique_ptr<ThreadPool> m_threadPool;
};
