/*
 * Registers a worker with the factory and takes an OSD event through its three steps, turning an
 * exception from the middle one into a failed event.
 */
#include "module/og/osd/COsdWorker.h"

#include "module/og/osd/COsdEvent.h"
#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorkerFactory.h"

#include <spdlog/spdlog.h>

#include <exception>

namespace {
const CWorkerFactory::Register<COsdWorker> registerOsdWorker("COsdWorker");
}

void COsdWorker::process(const std::shared_ptr<CBaseEvent>& event)
{
    spdlog::info("osd {} start", "process");
    auto osdEvent = std::dynamic_pointer_cast<COsdEvent>(event);
    if (osdEvent == nullptr) {
        if (event != nullptr) {
            event->setFailed("not an OSD event");
        }
        return;
    }
    // Stays outside the try block: only a standard exception thrown by run marks the event as
    // failed and still reaches afterRun.
    osdEvent->prevRun();
    try {
        osdEvent->run();
    } catch (const std::exception& error) {
        // The screen's busy mark must go even when the work failed.
        spdlog::error("COsdWorker: {}", error.what());
        event->setFailed(error.what());
    }
    osdEvent->afterRun();
}

bool COsdWorker::matched(const std::shared_ptr<CBaseEvent>& event)
{
    return event != nullptr && event->getType() == EVENT_TYPE_OSD;
}
