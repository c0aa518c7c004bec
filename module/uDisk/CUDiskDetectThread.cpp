/*
 * Writes one log line and returns without starting a thread.
 */
#include "module/uDisk/CUDiskDetectThread.h"

#include <spdlog/spdlog.h>

void CUDiskDetectThread::startUDiskDetectThread()
{
    spdlog::info("startUDiskDetectThread: USB-disk detection is not built yet, no disk will be seen");
}
