#include "module/base/paramStore/CSaveProcessorParamThread.h"

CSaveProcessorParamThread::~CSaveProcessorParamThread()
{
    deleteThread();
}

void CSaveProcessorParamThread::ThreadRun()
{
    pauseThread(ThreadOpt_NoWait);
}
