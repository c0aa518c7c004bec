#include "module/progress/CSetEdidProgress.h"

#include <spdlog/spdlog.h>

void CSetEdidProgress::updateProcessInfo()
{
    spdlog::info("CSetEdidProgress cmdId:{} reports no progress in this build", getCmdId());
    m_processFinished = true;
}
