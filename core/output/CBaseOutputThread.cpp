#include "core/output/CBaseOutputThread.h"

#include "core/interface/SAnswerPace.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/IOutputEnvironment.h"
#include "runtime/log/CLogThrottle.h"
#include "runtime/utils/CMiscUtils.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <vector>

namespace {
using HostKey = std::pair<const void*, uint64_t>;

// The host TCP connection a wrapper goes to, when its bytes count toward that connection's bound
// on waiting output (not a piece of a paced answer, whose producer bounds it).
std::optional<HostKey> boundedHostOf(const std::shared_ptr<SFrameWrapper>& wrapper)
{
    if (wrapper == nullptr || wrapper->interface.bev == nullptr || pacedAnswerOf(wrapper) != nullptr) {
        return std::nullopt;
    }
    return HostKey(wrapper->interface.bev, wrapper->interface.generation);
}
}  // namespace

bool _tagSLastFrameSendTime::spValueCmp(const std::shared_ptr<_tagSLastFrameSendTime>& a,
                                        const std::shared_ptr<_tagSLastFrameSendTime>& b)
{
    return a->timeStamp + a->interval.getValue() < b->timeStamp + b->interval.getValue();
}

CBaseOutputThread::CBaseOutputThread() : CBaseOutputThread(IOutputEnvironment::processEnvironment()) {}

CBaseOutputThread::CBaseOutputThread(IOutputEnvironment& environment)
    : m_environment(environment), m_fullLog(std::make_unique<CLogThrottle>())
{
}

CBaseOutputThread::~CBaseOutputThread()
{
    releaseThread();
}

void CBaseOutputThread::workerThreadFn(CBaseOutputThread* thread)
{
    if (thread == nullptr) {
        return;
    }
    // Nothing may leave the worker: an escaping exception ends the process.
    try {
        COutputPacer::useFineTimerSlack();
        thread->run();
    } catch (const std::exception& e) {
        spdlog::error("{}/{}: worker stopped by exception: {}", "CBaseOutputThread", "workerThreadFn", e.what());
    } catch (...) {
        spdlog::error("{}/{}: worker stopped by unknown exception", "CBaseOutputThread", "workerThreadFn");
    }
}

void CBaseOutputThread::run()
{
    CMiscUtils::setThreadName(m_className);
    while (m_running) {
        std::shared_ptr<COutputBaseFrame> frame = getOutputFrame();
        if (frame && frame->isValid()) {
            frame->send(this);
        }
        if (m_passPause != 0) {
            pause(std::chrono::microseconds(m_passPause));
        }
    }
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_frames.clear();
    m_queuedBytes = 0;
    m_hostHeld.clear();
}

bool CBaseOutputThread::isAdapted(EFrameChannelType channel)
{
    switch (channel) {
        case FrameChannelType_FTA_SPI:
        case FrameChannelType_HTA_LAN:
        case FrameChannelType_HTA_RS232:
        case FrameChannelType_FATA_RS232:
        case FrameChannelType_ATH_LAN:
        case FrameChannelType_ATH_USB:
        case FrameChannelType_ATH_RS232:
        case FrameChannelType_ATFA_RS232:
        case FrameChannelType_LATA_RS232:
        case FrameChannelType_ATLA_RS232: return true;
        default: return false;
    }
}

void CBaseOutputThread::initThread()
{
    if (m_worker) {
        spdlog::warn("{}/{}: worker already started", m_className, "initThread");
        return;
    }
    m_running = true;
    m_outputState = 1;
    m_worker = std::make_unique<std::thread>(&CBaseOutputThread::workerThreadFn, this);
}

void CBaseOutputThread::releaseThread()
{
    if (!m_worker || !m_worker->joinable()) {
        return;
    }
    m_outputState = 0;
    {
        // Cleared under the lock so that a worker between its check of the
        // flag and its wait cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_running = false;
    }
    m_queueCondition.notify_one();
    m_worker->join();
    m_worker.reset();
}

uint8_t CBaseOutputThread::getOutputState()
{
    return m_outputState;
}

void CBaseOutputThread::setOutputFrame(const std::shared_ptr<COutputBaseFrame>& frame)
{
    if (spdlog::default_logger_raw()->should_log(spdlog::level::debug)) {
        spdlog::debug("CBaseOutputThread/{}: {}", "setOutputFrame", frame ? frame->toString() : std::string("null"));
    }
    if (!frame) {
        return;
    }
    std::size_t bytes = 0;
    SAnswerPace* pace = nullptr;
    // The bytes for each host connection, and a wrapper that names it.
    std::vector<std::pair<std::shared_ptr<SFrameWrapper>, std::size_t>> hosts;
    for (const auto& wrapper : frame->getFrameWrappers()) {
        bytes += wrapper != nullptr ? wrapper->bufferSize : 0;
        if (wrapper != nullptr && pace == nullptr) {
            pace = pacedAnswerOf(wrapper);
        }
        if (const std::optional<HostKey> host = boundedHostOf(wrapper)) {
            const auto same = std::find_if(hosts.begin(), hosts.end(),
                                           [&](const auto& entry) { return boundedHostOf(entry.first) == host; });
            if (same == hosts.end()) {
                hosts.emplace_back(wrapper, wrapper->bufferSize);
            } else {
                same->second += wrapper->bufferSize;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // A host that reads nothing has its connection closed (by the channel, which says so) and
        // this frame dropped, before its answers wait here without end.
        for (const auto& [wrapper, length] : hosts) {
            const auto held = m_hostHeld.find(*boundedHostOf(wrapper));
            if (!m_environment.admitsHostOutput(wrapper->interface, held == m_hostHeld.end() ? 0 : held->second,
                                                length)) {
                return;
            }
        }
        // The bound drops whole frames only. A piece of a paced answer is one frame; once the
        // answer's first piece was taken its later pieces pass, bounded by their pacing (one piece
        // at a time for each answer), so that no answer is cut in two.
        const bool continuesAnAnswer = pace != nullptr && pace->admitted.load();
        if (!continuesAnAnswer && m_queuedBytes + bytes > kMaxQueuedBytes) {
            uint64_t heldBack = 0;
            if (m_fullLog->admit(CLogThrottle::Clock::now(), heldBack)) {
                const std::string text = fmt::format("{}/{}: {} bytes wait to be sent, a frame of {} bytes dropped",
                                                     m_className, "setOutputFrame", m_queuedBytes, bytes);
                spdlog::warn("{}", CLogThrottle::withCount(text, heldBack));
            }
            return;
        }
        m_queuedBytes += bytes;
        m_frames.push_back(frame);
        for (const auto& [wrapper, length] : hosts) {
            m_hostHeld[*boundedHostOf(wrapper)] += length;
        }
        if (pace != nullptr) {
            pace->admitted = true;
        }
    }
    m_queueCondition.notify_one();
}

OutputFrameList CBaseOutputThread::getFrames()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_queueCondition.wait(lock, [this] { return !m_frames.empty() || !m_running; });
    OutputFrameList frames;
    frames.swap(m_frames);
    m_queuedBytes = 0;
    return frames;
}

std::shared_ptr<COutputBaseFrame> CBaseOutputThread::getOutputFrame()
{
    OutputFrameList frames = getFrames();
    if (frames.empty()) {
        return nullptr;
    }
    return std::make_shared<COutputSerialFrame>(frames);
}

bool CBaseOutputThread::isOutputFrameThrough(const std::shared_ptr<COutputBaseFrame>& frame)
{
    // During a front-panel upgrade only the upgrade's own frames reach the
    // front panel.
    if (frame && frame->channelType() == FrameChannelType_ATFA_RS232 &&
        frame->ctlType() != FrameControlType_UPGRADE_ATFA_RS232) {
        return !m_environment.isFontPanelUpgrading();
    }
    return true;
}

bool CBaseOutputThread::isTimeToSend(const std::shared_ptr<COutputBaseFrame>& frame)
{
    const uint64_t now = m_environment.getTimeStamp();
    if (!m_lastSendTime) {
        return true;
    }
    // The frame's own extra wait is signed: a negative one shortens the wait.
    const int64_t extra = static_cast<int32_t>(frame->previousInterval());
    const uint64_t due = m_lastSendTime->timeStamp + m_lastSendTime->interval.getValue() + static_cast<uint64_t>(extra);
    return now >= due;
}

bool CBaseOutputThread::isToDiscard(const std::shared_ptr<COutputBaseFrame>&)
{
    return false;
}

void CBaseOutputThread::send(const std::shared_ptr<SFrameWrapper>& wrapper)
{
    if (!wrapper) {
        spdlog::warn("CBaseOutputThread/send sfw not valid");
        return;
    }
    m_environment.sendData(wrapper);
    // Off this thread's count once the channel counts it.
    if (const std::optional<HostKey> host = boundedHostOf(wrapper)) {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        const auto held = m_hostHeld.find(*host);
        if (held != m_hostHeld.end()) {
            held->second -= std::min(held->second, wrapper->bufferSize);
            if (held->second == 0) {
                m_hostHeld.erase(held);
            }
        }
    }
}

void CBaseOutputThread::outputFrameSent(COutputBaseFrame* frame)
{
    if (frame != nullptr) {
        updateSentTime(frame);
    }
}

void CBaseOutputThread::updateSentTime(COutputBaseFrame* frame)
{
    if (frame == nullptr) {
        return;
    }
    if (!m_lastSendTime) {
        m_lastSendTime = std::make_shared<_tagSLastFrameSendTime>();
    }
    m_lastSendTime->boardType = frame->boardType();
    m_lastSendTime->slot = frame->slot();
    m_lastSendTime->interval = CframeIntervalUs(frame->interval());
    m_lastSendTime->timeStamp = m_environment.getTimeStamp();
}

void CBaseOutputThread::pause(std::chrono::microseconds length)
{
    m_pacer.pause(length);
}

int64_t CBaseOutputThread::getCurrentTimems()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
