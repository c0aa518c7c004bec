#include "module/deviceMonitor/CCaptureDMessageThread.h"

CCaptureDMessageThread::~CCaptureDMessageThread()
{
    deleteThread();
}

void CCaptureDMessageThread::ThreadRun()
{
    pauseThread(ThreadOpt_NoWait);
}
