#include "module/deviceMonitor/monitoring/RecvDataCaptureThread.h"

#include "module/deviceMonitor/monitoring/MonitorDataCaptureManager.h"

RecvDataCaptureThread::RecvDataCaptureThread(MonitorDataCaptureManager* manager)
    : IDataCaptureBase(MonitorDataCaptureManager::kRecvThread), m_manager(manager)
{
}

RecvDataCaptureThread::~RecvDataCaptureThread()
{
    stopThread();
}

// Stand-in: no card is scanned; the cycle only waits for a stop.
void RecvDataCaptureThread::ThreadRun()
{
    waitWhileRunning(std::chrono::milliseconds(200));
}
