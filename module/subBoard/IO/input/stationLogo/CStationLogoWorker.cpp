/*
 * Takes a station-logo event from the worker framework through admission, preparation, work and
 * wrap-up, in that order. An event whose source is busy leaves early and comes back later through
 * the queue.
 */
#include "module/subBoard/IO/input/stationLogo/CStationLogoWorker.h"

#include "module/subBoard/IO/input/stationLogo/CStationLogoEvent.h"
#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorkerFactory.h"

#include <spdlog/spdlog.h>

#include <exception>

namespace {
const CWorkerFactory::Register<CStationLogoWorker> registerStationLogoWorker("CStationLogoWorker");
}

void CStationLogoWorker::process(const std::shared_ptr<CBaseEvent>& event)
{
    spdlog::debug("qmd_logo stationLogo {}", "process");
    // A null event also ends up in the branch below and is dropped without a failure mark.
    auto logo = std::dynamic_pointer_cast<CStationLogoEvent>(event);
    if (logo == nullptr) {
        if (event != nullptr) {
            event->setFailed("not a station-logo event");
        }
        return;
    }
    if (!CStationLogoEvent::admit(logo)) {
        // Queued again when the operation of its source ends.
        return;
    }
    logo->prevRun();
    try {
        logo->run();
    } catch (const std::exception& error) {
        // The work-status flag must go even when the work failed.
        spdlog::error("CStationLogoWorker: {}", error.what());
        event->setFailed(error.what());
    }
    // Reached after a failed run as well, since the catch above does not leave the method.
    logo->afterRun();
}

bool CStationLogoWorker::matched(const std::shared_ptr<CBaseEvent>& event)
{
    return event != nullptr && event->getType() == EVENT_TYPE_STATION_LOGO;
}
