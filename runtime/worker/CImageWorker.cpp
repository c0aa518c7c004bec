/*
 * Takes image events and does nothing with them, so the manager goes straight on to telling the
 * event's creator.
 */
#include "runtime/worker/CImageWorker.h"

#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorkerFactory.h"

namespace {
const CWorkerFactory::Register<CImageWorker> registerImageWorker("CImageWorker");
}

void CImageWorker::process(const std::shared_ptr<CBaseEvent>&) {}

bool CImageWorker::matched(const std::shared_ptr<CBaseEvent>& event)
{
    return event != nullptr && event->getType() == EVENT_TYPE_IMAGE;
}
