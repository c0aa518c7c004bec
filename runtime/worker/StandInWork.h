#pragma once

#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorker.h"

#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <typeinfo>

// What the stand-in workers do until the subsystems owning their work land: the work cannot be
// done, so the event is marked failed and its creator (told by the worker manager right after)
// learns that nothing happened instead of waiting for a result that never comes.
namespace standInWork {

inline void fail(const CWorker& worker, const std::shared_ptr<CBaseEvent>& event, const char* work)
{
    if (event == nullptr) {
        return;
    }
    const CBaseEvent& current = *event;
    spdlog::warn("{} class:{} not processed: {} is not built yet", worker.getName(), typeid(current).name(), work);
    // fmt rather than operator+: gcc 12 reports a false -Warray-bounds on the inlined concatenation.
    event->setFailed(fmt::format("{} is not built yet", work));
}

}  // namespace standInWork
