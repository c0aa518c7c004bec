#include "core/upload/CActiveUploadDataThread.h"

CActiveUploadDataThread::~CActiveUploadDataThread()
{
    deleteThread();
}

void CActiveUploadDataThread::ThreadRun()
{
    pauseThread(ThreadOpt_NoWait);
}
