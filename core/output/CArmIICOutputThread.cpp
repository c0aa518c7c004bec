#include "core/output/CArmIICOutputThread.h"

#include "core/output/IOutputEnvironment.h"

#include <spdlog/spdlog.h>

// Stand-in: see the header.
CArmIICOutputThread::CArmIICOutputThread() : CArmIICOutputThread(IOutputEnvironment::processEnvironment()) {}

CArmIICOutputThread::CArmIICOutputThread(IOutputEnvironment& environment) : CFpgaLanOutputThread(environment)
{
    m_passPause = 50000;
}

CArmIICOutputThread::~CArmIICOutputThread()
{
    releaseThread();
}

bool CArmIICOutputThread::isAdapted(EFrameChannelType channel)
{
    return channel == FrameChannelType_IIC7;
}

void CArmIICOutputThread::send(const std::shared_ptr<SFrameWrapper>& wrapper)
{
    if (!wrapper || wrapper->channelType != FrameChannelType_IIC7) {
        spdlog::warn("CArmIICOutputThread::send sfw not valid");
        return;
    }
    m_environment.sendData(wrapper);
}
