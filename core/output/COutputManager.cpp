/*
 * Starts the output threads, builds a table from channel to thread, and hands each accepted frame
 * to the thread that its channel maps to. A frame is first looked up and admitted, then its
 * wrappers are numbered, timed and completed, and last it is queued. That order matters, because
 * the worker may touch the frame as soon as it is queued. The table holds plain pointers into the
 * owning vector, so both live and end together.
 */
#include "core/output/COutputManager.h"

#include "core/output/CArmIICOutputThread.h"
#include "core/output/CBaseOutputThread.h"
#include "core/output/CFpgaLanOutputThread.h"
#include "core/output/CFpgaSpiOutputThread.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/IOutputEnvironment.h"
#include "core/usart/CUsart.h"

#include <spdlog/spdlog.h>

uint64_t COutputManager::frameSquence = 0;

namespace {
// Up to this length an FPGA LAN frame ends before the command length that the
// link reads at bytes 46-47.
constexpr uint64_t kShortFpgaLanFrame = 47;

// Only channels listed here get a table entry; for others getOutputThread() logs and returns null,
// and the frame is dropped.
constexpr EFrameChannelType kRoutedChannels[] = {
    FrameChannelType_ATF_SPI,   FrameChannelType_ATF_LAN,    FrameChannelType_ATH_LAN,    FrameChannelType_ATH_USB,
    FrameChannelType_ATH_RS232, FrameChannelType_FATA_RS232, FrameChannelType_ATFA_RS232, FrameChannelType_HTA_LAN,
    FrameChannelType_FTA_SPI,   FrameChannelType_ATLA_RS232, FrameChannelType_LATA_RS232, FrameChannelType_HTA_RS232,
    FrameChannelType_IIC7,
};
}  // namespace

COutputManager::COutputManager() : COutputManager(IOutputEnvironment::processEnvironment()) {}

COutputManager::COutputManager(IOutputEnvironment& environment) : m_environment(environment)
{
    m_threads.push_back(std::make_unique<CBaseOutputThread>(environment));
    m_threads.push_back(std::make_unique<CFpgaLanOutputThread>(environment));
    m_threads.push_back(std::make_unique<CFpgaSpiOutputThread>(environment));
    m_threads.push_back(std::make_unique<CArmIICOutputThread>(environment));
    for (auto& thread : m_threads) {
        thread->initThread();
    }
    // If several threads adapt to a channel, the one created last wins, because each match
    // overwrites the entry before it.
    for (EFrameChannelType channel : kRoutedChannels) {
        for (auto& thread : m_threads) {
            if (thread->isAdapted(channel)) {
                m_channelThreads[channel] = thread.get();
            }
        }
    }
}

COutputManager::~COutputManager()
{
    // All threads are released before the first is destroyed. After an explicit stop() this
    // releases them a second time.
    stop();
    for (auto& thread : m_threads) {
        thread.reset();
    }
    m_threads.clear();
    m_channelThreads.clear();
}

void COutputManager::stop()
{
    for (auto& thread : m_threads) {
        thread->releaseThread();
    }
}

CBaseOutputThread* COutputManager::getOutputThread(EFrameChannelType channel)
{
    // find, not operator[]: callers on other threads read the map concurrently.
    auto it = m_channelThreads.find(channel);
    if (it == m_channelThreads.end() || it->second == nullptr) {
        spdlog::critical("OutputThread not exist: {}", static_cast<int>(channel));
        return nullptr;
    }
    return it->second;
}

void COutputManager::setOutputBaseFrame(const std::shared_ptr<COutputBaseFrame>& frame)
{
    if (!frame) {
        spdlog::warn("{}/{}: no frame", m_className, "setOutputBaseFrame");
        return;
    }
    // A group is routed by its representative's channel, so all its items go to this one thread.
    CBaseOutputThread* thread = getOutputThread(frame->channelType());
    if (thread == nullptr || !thread->isOutputFrameThrough(frame)) {
        spdlog::debug("{}/{} isOutputFrameThrough false", m_className, "setOutputBaseFrame");
        return;
    }
    // Refused frames have returned by now and use up no sequence numbers. A group yields the
    // wrappers of all its items, and each gets a number of its own.
    for (const auto& wrapper : frame->getFrameWrappers()) {
        updateOutputFrameTimeStamp(wrapper);
        updateOutputFrameInterface(wrapper);
        updateOutputFrameControlType(wrapper);
    }
    thread->setOutputFrame(frame);
}

void COutputManager::updateOutputFrameTimeStamp(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (!frame) {
        return;
    }
    frame->timeStamp = frameSquence++;
    frame->time = m_environment.getTimeStamp();
}

void COutputManager::updateOutputFrameInterface(const std::shared_ptr<SFrameWrapper>& frame)
{
    // A handle set by the producer is kept; only 0 is replaced, and only for the serial channels
    // below.
    if (!frame || frame->interface.handle != 0) {
        return;
    }
    switch (frame->channelType) {
        case FrameChannelType_ATFA_RS232: frame->interface.handle = CUsart::getInstance()->GetRS232UsartFd(); break;
        case FrameChannelType_ATLA_RS232: frame->interface.handle = CUsart::getInstance()->GetRS232UartCOM2Fd(); break;
        case FrameChannelType_ATH_RS232:
        case FrameChannelType_HTA_RS232: frame->interface.handle = CUsart::getInstance()->GetExternalUartFd(); break;
        default: break;
    }
}

void COutputManager::updateOutputFrameControlType(const std::shared_ptr<SFrameWrapper>& frame)
{
    // A length of 47 covers bytes 0 to 46 and lacks byte 47, so 48 is the shortest that passes
    // without a log entry. The frame is queued either way.
    if (frame && frame->channelType == FrameChannelType_ATF_LAN && frame->bufferSize <= kShortFpgaLanFrame) {
        spdlog::error("{}: sfw->bufferSize len = {}< channel len", "updateOutputFrameControlType", frame->bufferSize);
    }
}
