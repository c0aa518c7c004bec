/*
 * Sends frames over the SPI link, using the worker loop, pacing and progress of the LAN thread it
 * derives from. send() refuses a wrapper that the link cannot carry and remembers it;
 * outputFrameSent() recognises that wrapper and skips the base bookkeeping. Only the last refusal
 * is kept, so the report for a wrapper has to follow its send() before another one is refused.
 */
#include "core/output/CFpgaSpiOutputThread.h"

#include "core/output/IOutputEnvironment.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <thread>

CFpgaSpiOutputThread::CFpgaSpiOutputThread() : CFpgaSpiOutputThread(IOutputEnvironment::processEnvironment()) {}

CFpgaSpiOutputThread::CFpgaSpiOutputThread(IOutputEnvironment& environment) : CFpgaLanOutputThread(environment)
{
    m_passPause = 1000;
}

CFpgaSpiOutputThread::~CFpgaSpiOutputThread()
{
    // The base destructor makes both calls again, but that is too late for this class: the worker
    // calls send() and outputFrameSent() virtually and uses m_refusedWrapper, so it has to end
    // while this part of the object still exists.
    exitTimerThread();
    releaseThread();
}

bool CFpgaSpiOutputThread::isAdapted(EFrameChannelType channel)
{
    return channel == FrameChannelType_ATF_SPI;
}

void CFpgaSpiOutputThread::setOutputFrame(const std::shared_ptr<COutputBaseFrame>& frame)
{
    if (!frame) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Nothing is entered in the pending lists of the base class, so filterCPTypeFrame() finds
        // no superseded frames to drop on this link.
        queueFrameLocked(frame);
    }
    m_queueCondition.notify_one();
}

void CFpgaSpiOutputThread::send(const std::shared_ptr<SFrameWrapper>& wrapper)
{
    if (!wrapper || wrapper->channelType != FrameChannelType_ATF_SPI) {
        spdlog::warn("CFpgaSpiOutputThread::send sfw not valid");
        return;
    }
    // Two intervals of 1.6 ms therefore give 1 + 1 = 2 ms, not 3.
    if (wrapper->isDelayFrame != 0) {
        // Each interval is cut to whole milliseconds on its own.
        const uint32_t delay = wrapper->interval.toMs() + wrapper->previousInterval.toMs();
        spdlog::info("CFpgaSpiOutputThread::send isDelayFrame interval{} ", delay);
        if (delay != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        }
        return;
    }
    // Checked here rather than left to the link: the link takes a 16-bit
    // length, so a longer frame would go out cut short, and the link's own
    // refusal would be reported as a sent frame.
    if (!wrapper->data || wrapper->bufferSize > kMaxSpiFrameLength) {
        spdlog::error("CFpgaSpiOutputThread::send frame {} not sent: {} bytes, the SPI link takes 1 to {}",
                      wrapper->frameKey, wrapper->data ? wrapper->bufferSize : 0, kMaxSpiFrameLength);
        m_refusedWrapper = wrapper;
        return;
    }
    m_environment.sendDataToFpgaSpi(wrapper->data.get(), static_cast<uint16_t>(wrapper->bufferSize));
}

void CFpgaSpiOutputThread::outputFrameSent(COutputBaseFrame* frame)
{
    // Compared by pointer, so another wrapper with the same key is not mistaken for the refused
    // one.
    if (m_refusedWrapper && dynamic_cast<COutputRawFrame*>(frame) != nullptr &&
        frame->getFrameWrapper() == m_refusedWrapper) {
        spdlog::warn("CFpgaSpiOutputThread::outputFrameSent frame {} was not sent", m_refusedWrapper->frameKey);
        m_refusedWrapper.reset();
        return;
    }
    CFpgaLanOutputThread::outputFrameSent(frame);
}
