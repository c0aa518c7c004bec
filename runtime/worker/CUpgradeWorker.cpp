#include "runtime/worker/CUpgradeWorker.h"

#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorkerFactory.h"
#include "runtime/worker/StandInWork.h"

#include <spdlog/spdlog.h>

namespace {
const CWorkerFactory::Register<CUpgradeWorker> registerUpgradeWorker("CUpgradeWorker");
}

void CUpgradeWorker::process(const std::shared_ptr<CBaseEvent>& event)
{
    standInWork::fail(*this, event, "the firmware upgrade");
}

bool CUpgradeWorker::matched(const std::shared_ptr<CBaseEvent>& event)
{
    if (event == nullptr) {
        return false;
    }
    const int type = static_cast<int>(event->getType());
    return type == 2 || type == 3 || type == 4 || type == 7;
}
