#include "core/output/CFpgaLanOutputThread.h"

#include "core/output/IOutputEnvironment.h"

#include <spdlog/spdlog.h>

// Stand-in: see the header.
CFpgaLanOutputThread::CFpgaLanOutputThread() : CFpgaLanOutputThread(IOutputEnvironment::processEnvironment()) {}

CFpgaLanOutputThread::CFpgaLanOutputThread(IOutputEnvironment& environment) : CBaseOutputThread(environment)
{
    m_className = "CFpgaLanOutputThread";
    m_passPause = 50;
    spdlog::debug("{}/{} construction", m_className, "CFpgaLanOutputThread");
}

CFpgaLanOutputThread::~CFpgaLanOutputThread()
{
    releaseThread();
}

bool CFpgaLanOutputThread::isAdapted(EFrameChannelType channel)
{
    return channel == FrameChannelType_ATF_LAN;
}

void CFpgaLanOutputThread::send(const std::shared_ptr<SFrameWrapper>& wrapper)
{
    if (!wrapper) {
        spdlog::warn("CBaseOutputThread/send sfw not valid");
        return;
    }
    m_environment.sendData(wrapper);
}
