/*
 * Runs long operations on a worker: matched accepts events by their type number, and process then
 * casts to the operation class and calls updateProcessInfo on the calling thread. The worker
 * registers itself by name during static initialisation.
 */
#include "module/progress/CProcessInfoWork.h"

#include "module/progress/CProcessBase.h"
#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorkerFactory.h"

#include <spdlog/spdlog.h>

#include <typeinfo>

namespace {
const CWorkerFactory::Register<CProcessInfoWork> registerProcessInfoWork("CProcessInfoWork");
}

void CProcessInfoWork::process(const std::shared_ptr<CBaseEvent>& event)
{
    auto operation = std::dynamic_pointer_cast<CProcessBase>(event);
    if (operation == nullptr) {
        // Only long operations carry type 8; anything else is a caller's mistake, told as a failure.
        if (event != nullptr) {
            // typeid on a reference to a polymorphic object yields its dynamic class, so the log
            // names the event's real type.
            const CBaseEvent& current = *event;
            spdlog::error("CProcessInfoWork class:{} is not a long operation", typeid(current).name());
            event->setFailed("not a long operation");
        }
        return;
    }
    operation->updateProcessInfo();
}

bool CProcessInfoWork::matched(const std::shared_ptr<CBaseEvent>& event)
{
    return event != nullptr && event->getType() == EVENT_TYPE_PROCESS_INFO;
}
