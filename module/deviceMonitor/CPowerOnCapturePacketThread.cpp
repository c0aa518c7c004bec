#include "module/deviceMonitor/CPowerOnCapturePacketThread.h"

CPowerOnCapturePacketThread::~CPowerOnCapturePacketThread()
{
    deleteThread();
}

void CPowerOnCapturePacketThread::ThreadRun()
{
    pauseThread(ThreadOpt_NoWait);
}
