/*
 * Takes output frames for channel IIC7 into a mutex-guarded queue, wakes the worker, and passes
 * each wrapper of that channel to the environment; null or foreign wrappers are logged and
 * dropped.
 */
#include "core/output/CArmIICOutputThread.h"

#include "core/output/IOutputEnvironment.h"

#include <spdlog/spdlog.h>

CArmIICOutputThread::CArmIICOutputThread() : CArmIICOutputThread(IOutputEnvironment::processEnvironment()) {}

CArmIICOutputThread::CArmIICOutputThread(IOutputEnvironment& environment) : CFpgaLanOutputThread(environment)
{
    // In microseconds: 50 ms, against the base class's 200 us.
    m_passPause = 50000;
    m_className = "CArmIICOutputThread";
}

CArmIICOutputThread::~CArmIICOutputThread()
{
    exitTimerThread();
    // Stopped here because, once this body ends, the worker's virtual calls would no longer reach
    // this class's send.
    releaseThread();
}

bool CArmIICOutputThread::isAdapted(EFrameChannelType channel)
{
    return channel == FrameChannelType_IIC7;
}

void CArmIICOutputThread::setOutputFrame(const std::shared_ptr<COutputBaseFrame>& frame)
{
    if (!frame) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        queueFrameLocked(frame);
    }
    // Notified after the lock is released, so the woken worker need not wait for the mutex.
    m_queueCondition.notify_one();
}

// No delay frames on this bus: every wrapper is written.
void CArmIICOutputThread::send(const std::shared_ptr<SFrameWrapper>& wrapper)
{
    if (wrapper && wrapper->channelType == FrameChannelType_IIC7) {
        m_environment.sendData(wrapper);
        return;
    }
    spdlog::warn("CArmIICOutputThread::send sfw not valid");
}
