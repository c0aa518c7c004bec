#include "core/output/CFpgaSpiOutputThread.h"

#include "core/output/IOutputEnvironment.h"

#include <spdlog/spdlog.h>

// Stand-in: see the header.
CFpgaSpiOutputThread::CFpgaSpiOutputThread() : CFpgaSpiOutputThread(IOutputEnvironment::processEnvironment()) {}

CFpgaSpiOutputThread::CFpgaSpiOutputThread(IOutputEnvironment& environment) : CFpgaLanOutputThread(environment)
{
    m_passPause = 1000;
}

CFpgaSpiOutputThread::~CFpgaSpiOutputThread()
{
    releaseThread();
}

bool CFpgaSpiOutputThread::isAdapted(EFrameChannelType channel)
{
    return channel == FrameChannelType_ATF_SPI;
}

void CFpgaSpiOutputThread::send(const std::shared_ptr<SFrameWrapper>& wrapper)
{
    if (!wrapper || wrapper->channelType != FrameChannelType_ATF_SPI) {
        spdlog::warn("CFpgaSpiOutputThread::send sfw not valid");
        return;
    }
    spdlog::warn("CFpgaSpiOutputThread::send no SPI link, frame dropped: {}", wrapper->toString());
}
