/*
 * Runs chains of events: run picks the calling thread or the pool, and both ways end in
 * processChain, which makes a worker per event, runs it and tells the creator. Failures travel as
 * exception_ptr values, so the remaining creators are told before process rethrows to an inline
 * caller.
 */
#include "runtime/worker/CWorkerManager.h"

#include "runtime/utils/CMiscUtils.h"
#include "runtime/worker/CWorker.h"
#include "runtime/worker/CWorkerFactory.h"
#include "runtime/worker/ThreadPool.h"

#include <spdlog/spdlog.h>

#include <string>
#include <typeinfo>

namespace {

std::string describe(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Tells the creator; a creator that throws is logged and spoils nothing else.
std::exception_ptr tellCreator(const std::shared_ptr<CBaseEvent>& event)
{
    // A plain pointer: the creator must still exist when its event finishes. eventDone runs on the
    // thread that processed the event, which in pool mode is a pool thread.
    CEventCreator* creator = event->getCreator();
    if (creator == nullptr) {
        return nullptr;
    }
    try {
        creator->eventDone(event);
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        const CBaseEvent& failed = *event;
        spdlog::error("CWorkerManager::process class:{} eventDone failed: {}", typeid(failed).name(),
                      describe(failure));
        return failure;
    }
    return nullptr;
}

}  // namespace

CWorkerManager::CWorkerManager() : m_threadPool(std::make_unique<ThreadPool>(kPoolThreads)) {}

// Defined here, where ThreadPool is a complete type. Destroying the pool runs the queued chains to
// their end, so this can take as long as they do.
CWorkerManager::~CWorkerManager() = default;

bool CWorkerManager::run(const std::shared_ptr<CBaseEvent>& event, EEventRunMode mode)
{
    if (event == nullptr) {
        return false;
    }
    switch (mode) {
        case EventRunMode_Inline:
            CMiscUtils::setThreadName("CWorkerManager");
            process(event);
            return true;
        case EventRunMode_Pool:
            // The task holds its own reference: the event lives until its chain is processed.
            m_threadPool->enqueue([this, event] {
                CMiscUtils::setThreadName("CWorkerManager");
                // Failures were reported to the creators and logged inside; nobody waits here.
                processChain(event);
            });
            return true;
    }
    // Reached for a mode that is neither inline nor pool; the event is left unmarked and its
    // creator is not told.
    spdlog::warn("CWorkerManager worker {} exists", static_cast<int>(event->getType()));
    return false;
}

void CWorkerManager::process(const std::shared_ptr<CBaseEvent>& event)
{
    if (std::exception_ptr failure = processChain(event)) {
        std::rethrow_exception(failure);
    }
}

std::exception_ptr CWorkerManager::processChain(const std::shared_ptr<CBaseEvent>& event)
{
    for (std::shared_ptr<CBaseEvent> e = event; e != nullptr; e = e->getNext()) {
        std::unique_ptr<CWorker> worker(getWoker(e));
        if (worker == nullptr) {
            // Nobody can do this work: its creator must not wait for it for ever.
            e->setFailed("no worker for event type " + std::to_string(static_cast<int>(e->getType())));
            tellCreator(e);
            continue;
        }
        const CBaseEvent& current = *e;
        const char* className = typeid(current).name();
        spdlog::info("CWorkerManager::process class:{} start", className);
        std::exception_ptr failure;
        try {
            worker->preRun(e);
            worker->process(e);
        } catch (...) {
            failure = std::current_exception();
            e->setFailed(describe(failure));
            spdlog::error("CWorkerManager::process class:{} failed: {}", className, e->getFailReason());
        }
        std::exception_ptr creatorFailure = tellCreator(e);
        spdlog::info("CWorkerManager::process class:{} end", className);
        // The work's own failure goes first; one from eventDone counts only if the work succeeded,
        // and it too ends the chain.
        if (failure == nullptr) {
            failure = creatorFailure;
        }
        if (failure != nullptr) {
            // Example: in a chain A, B, C where B throws "disk full", A is done, B fails with
            // "disk full" and C with "not run: an earlier event of its chain failed: disk full".
            failRestOfChain(e->getNext(),
                            std::string("not run: an earlier event of its chain failed: ") + describe(failure));
            return failure;
        }
    }
    return nullptr;
}

void CWorkerManager::failRestOfChain(const std::shared_ptr<CBaseEvent>& first, const std::string& reason)
{
    for (std::shared_ptr<CBaseEvent> e = first; e != nullptr; e = e->getNext()) {
        e->setFailed(reason);
        tellCreator(e);
    }
}

CWorker* CWorkerManager::getWoker(const std::shared_ptr<CBaseEvent>& event) const
{
    if (event == nullptr) {
        return nullptr;
    }
    const char* workerName = nullptr;
    // The names must equal the registered strings letter for letter. A name nobody registered
    // gives null from the factory, just like an unknown type here, and processChain then fails the
    // event.
    switch (static_cast<int>(event->getType())) {
        case EVENT_TYPE_IMAGE: workerName = "CImageWorker"; break;
        case EVENT_TYPE_PARAM_INIT: workerName = "CParamInitWorker"; break;
        case EVENT_TYPE_UPGRADE:
        case 7: workerName = "CUpgradeWorker"; break;
        case EVENT_TYPE_PROCESS_INFO: workerName = "CProcessInfoWork"; break;
        case EVENT_TYPE_LOAD_PRESET_SCENE: workerName = "CLoadPresetSceneWorker"; break;
        case EVENT_TYPE_OSD: workerName = "COsdWorker"; break;
        case EVENT_TYPE_STATION_LOGO: workerName = "CStationLogoWorker"; break;
        default: return nullptr;
    }
    return CWorkerFactory::create(workerName).release();
}
