#include "module/boot/CDeviceStarting.h"

#include <spdlog/spdlog.h>

void CDeviceStarting::updateProcessInfo()
{
    m_processFinished = true;
    spdlog::info("CDeviceStarting updateProcessInfo: start-up progress is not built yet, nothing to follow");
}
