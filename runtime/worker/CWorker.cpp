/*
 * Gives workers their defaults: no event matches, and the thread takes the worker's name.
 */
#include "runtime/worker/CWorker.h"

#include "runtime/utils/CMiscUtils.h"

bool CWorker::matched(const std::shared_ptr<CBaseEvent>&)
{
    return false;
}

void CWorker::preRun(const std::shared_ptr<CBaseEvent>&)
{
    // Linux allows 15 characters: "CLoadPresetSceneWorker" becomes "CLoadPresetScen".
    CMiscUtils::setThreadName(m_name.substr(0, 15));
}
