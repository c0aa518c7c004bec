/*
 * Logs the start of an on-screen display event, then marks it failed through standInWork::fail
 * with the reason "the on-screen display is not built yet". matched accepts type 10 and refuses
 * null.
 */
#include "runtime/worker/COsdWorker.h"

#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorkerFactory.h"
#include "runtime/worker/StandInWork.h"

#include <spdlog/spdlog.h>

namespace {
const CWorkerFactory::Register<COsdWorker> registerOsdWorker("COsdWorker");
}

void COsdWorker::process(const std::shared_ptr<CBaseEvent>& event)
{
    spdlog::info("osd {} start", "process");
    standInWork::fail(*this, event, "the on-screen display");
}

bool COsdWorker::matched(const std::shared_ptr<CBaseEvent>& event)
{
    if (event == nullptr) {
        return false;
    }
    const int type = static_cast<int>(event->getType());
    return type == 10;
}
