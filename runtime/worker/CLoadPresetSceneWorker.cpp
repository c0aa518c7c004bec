/*
 * Fails the preset-scene events it is given, so that their creator hears an outcome. The static
 * registrar enters the class in the factory before main, and process leaves the event to
 * standInWork::fail.
 */
#include "runtime/worker/CLoadPresetSceneWorker.h"

#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorkerFactory.h"
#include "runtime/worker/StandInWork.h"

#include <spdlog/spdlog.h>

namespace {
const CWorkerFactory::Register<CLoadPresetSceneWorker> registerLoadPresetSceneWorker("CLoadPresetSceneWorker");
}

void CLoadPresetSceneWorker::process(const std::shared_ptr<CBaseEvent>& event)
{
    standInWork::fail(*this, event, "the preset-scene load");
}

bool CLoadPresetSceneWorker::matched(const std::shared_ptr<CBaseEvent>& event)
{
    if (event == nullptr) {
        return false;
    }
    const int type = static_cast<int>(event->getType());
    return type == 9;
}
