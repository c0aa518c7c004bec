/*
 * Writes a debug line for a station-logo event, then has standInWork::fail mark it failed. The
 * failure is recorded, not thrown, so the manager tells the creator and goes on with the next
 * event of the chain.
 */
#include "runtime/worker/CStationLogoWorker.h"

#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorkerFactory.h"
#include "runtime/worker/StandInWork.h"

#include <spdlog/spdlog.h>

namespace {
const CWorkerFactory::Register<CStationLogoWorker> registerStationLogoWorker("CStationLogoWorker");
}

void CStationLogoWorker::process(const std::shared_ptr<CBaseEvent>& event)
{
    spdlog::debug("qmd_logo stationLogo {}", "process");
    standInWork::fail(*this, event, "the station logo");
}

bool CStationLogoWorker::matched(const std::shared_ptr<CBaseEvent>& event)
{
    if (event == nullptr) {
        return false;
    }
    const int type = static_cast<int>(event->getType());
    return type == 11;
}
