/*
 * Marks a parameter-initialisation event failed through standInWork::fail, which only records the
 * result; the manager then tells the event's creator. The class is a creator too, and its own
 * eventDone ignores what it is told.
 */
#include "runtime/worker/CParamInitWorker.h"

#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorkerFactory.h"
#include "runtime/worker/StandInWork.h"

#include <spdlog/spdlog.h>

namespace {
const CWorkerFactory::Register<CParamInitWorker> registerParamInitWorker("CParamInitWorker");
}

void CParamInitWorker::process(const std::shared_ptr<CBaseEvent>& event)
{
    standInWork::fail(*this, event, "the power-on parameter initialisation");
}

bool CParamInitWorker::matched(const std::shared_ptr<CBaseEvent>& event)
{
    if (event == nullptr) {
        return false;
    }
    const int type = static_cast<int>(event->getType());
    return type == 1;
}

void CParamInitWorker::eventDone(const std::shared_ptr<CBaseEvent>&) {}
