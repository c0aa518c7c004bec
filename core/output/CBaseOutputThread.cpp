#include "core/output/CBaseOutputThread.h"

#include "core/interface/SAnswerPace.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/IOutputEnvironment.h"
#include "runtime/log/CLogThrottle.h"
#include "runtime/utils/CMiscUtils.h"
#include "runtime/utils/CShareBudget.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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

// Whether two packets go the same way: to one TCP connection, or to one datagram sender by one socket.
bool sameDestination(const SFrameWrapper& a, const SFrameWrapper& b)
{
    if (a.interface.bev != b.interface.bev || a.interface.generation != b.interface.generation) {
        return false;
    }
    return a.interface.bev != nullptr ||
           (a.interface.handle == b.interface.handle &&
            std::memcmp(a.interface.peerAddress, b.interface.peerAddress, sizeof(a.interface.peerAddress)) == 0);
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
        OutputFrameList frames;
        std::vector<HostAnswer> answers;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            const auto ready = [this] { return !m_frames.empty() || !m_hostTurns.empty() || !m_running; };
            // While a trim waits for the datagram answers to fall quiet, the worker looks again now
            // and then even when nothing comes.
            if (m_datagramSinceTrim >= kTrimAfterDatagramBytes) {
                m_queueCondition.wait_for(lock, kTrimLook, ready);
            } else {
                m_queueCondition.wait(lock, ready);
            }
            frames.swap(m_frames);
            m_queuedBytes = 0;
            answers = takeHostTurnsLocked();
        }
        const bool work = !frames.empty() || !answers.empty();
        // The other frames as one serial batch, paced as each of them asks; then one batch of
        // each host whose answers wait.
        if (!frames.empty()) {
            COutputSerialFrame batch(frames);
            frames.clear();
            if (batch.isValid()) {
                batch.send(this);
            }
        }
        sendHostAnswers(answers);
        trimAfterDatagrams();
        if (work && m_passPause != 0) {
            pause(std::chrono::microseconds(m_passPause));
        }
    }
    dropHostAnswers();
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_frames.clear();
    m_queuedBytes = 0;
    m_hostHeld.clear();
}

std::vector<CBaseOutputThread::HostAnswer> CBaseOutputThread::takeHostTurnsLocked()
{
    std::vector<HostAnswer> answers;
    for (std::size_t turns = m_hostTurns.size(); turns != 0; --turns) {
        const uint64_t host = m_hostTurns.front();
        m_hostTurns.pop_front();
        auto queue = m_hostQueues.find(host);
        std::size_t batch = 0;
        while (!queue->second.empty() && (batch == 0 || batch + queue->second.front()->bufferSize <= kHostBatchBytes)) {
            batch += queue->second.front()->bufferSize;
            answers.emplace_back(host, std::move(queue->second.front()));
            queue->second.pop_front();
        }
        if (queue->second.empty()) {
            m_hostQueues.erase(queue);
        } else {
            m_hostTurns.push_back(host);
        }
    }
    return answers;
}

void CBaseOutputThread::sendHostAnswers(std::vector<HostAnswer>& answers)
{
    CShareBudget* budget = m_environment.hostAnswers();
    // Given back a host's batch at a time: each give wakes the hosts that wait for room.
    const auto giveBack = [budget](uint64_t host, std::size_t bytes) {
        if (budget != nullptr && bytes != 0) {
            budget->give(host, bytes);
        }
    };
    uint64_t host = 0;
    std::size_t bytes = 0;
    std::size_t datagramBytes = 0;
    for (auto& [key, wrapper] : answers) {
        if (key != host || bytes == 0) {
            giveBack(host, bytes);
            host = key;
            bytes = 0;
        }
        bytes += wrapper->bufferSize;
        datagramBytes += wrapper->interface.bev == nullptr ? wrapper->bufferSize : 0;
        // A stopped thread sends no further packet; what it holds is given back all the same.
        if (getOutputState() != 0) {
            send(wrapper);
        }
        wrapper.reset();
    }
    giveBack(host, bytes);
    answers.clear();
    if (datagramBytes != 0) {
        m_datagramSinceTrim += datagramBytes;
        m_lastDatagramSent = m_environment.getTimeStamp();
    }
}

void CBaseOutputThread::trimAfterDatagrams()
{
    // A connection that ends with many answers waiting has the host channel give the memory back.
    // Datagram hosts have no end: once a large amount of their answers has gone and none has
    // followed for a while, the allocator's free pages go back to the system, and the arenas the
    // answers were made in shrink to what is in use.
    if (m_datagramSinceTrim < kTrimAfterDatagramBytes) {
        return;
    }
    const uint64_t now = m_environment.getTimeStamp();
    if (now < m_lastDatagramSent || now - m_lastDatagramSent < kTrimQuietUs) {
        return;
    }
    m_datagramSinceTrim = 0;
    m_environment.trimMemory();
}

void CBaseOutputThread::dropHostAnswers()
{
    std::map<uint64_t, std::deque<std::shared_ptr<SFrameWrapper>>> queues;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        queues.swap(m_hostQueues);
        m_hostTurns.clear();
    }
    CShareBudget* budget = m_environment.hostAnswers();
    for (const auto& [host, queue] : queues) {
        std::size_t bytes = 0;
        for (const auto& wrapper : queue) {
            bytes += wrapper->bufferSize;
        }
        if (budget != nullptr) {
            budget->give(host, bytes);
        }
    }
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
    const FrameWrapperList wrappers = frame->getFrameWrappers();
    // Answers for host TCP connections and for datagram hosts wait in their hosts' queues. Frames
    // that ask for pacing of their own (a card's upgrade over its connection) keep it in the serial
    // pass.
    const bool hostAnswer =
        !wrappers.empty() && std::all_of(wrappers.begin(), wrappers.end(), [this](const auto& wrapper) {
            uint64_t sender = 0;
            return wrapper != nullptr && wrapper->interval.getValue() == 0 &&
                   wrapper->previousInterval.getValue() == 0 &&
                   (wrapper->interface.bev != nullptr || m_environment.datagramHostOf(*wrapper, sender));
        });
    if (hostAnswer) {
        bool queued = false;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            queued = queueHostAnswerLocked(wrappers);
        }
        if (queued) {
            m_queueCondition.notify_one();
        }
        return;
    }
    std::size_t bytes = 0;
    SAnswerPace* pace = nullptr;
    // The bytes for each host connection, and a wrapper that names it.
    std::vector<std::pair<std::shared_ptr<SFrameWrapper>, std::size_t>> hosts;
    for (const auto& wrapper : wrappers) {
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
            uint64_t host = 0;
            if (!m_environment.admitsHostOutput(wrapper->interface, held == m_hostHeld.end() ? 0 : held->second, length,
                                                host)) {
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

bool CBaseOutputThread::queueHostAnswerLocked(const FrameWrapperList& wrappers)
{
    // Per connection or datagram sender: its bytes that count toward a connection's own bound (not
    // a paced answer's pieces, which their producer bounds), all its bytes, and its host.
    struct SConnection {
        std::shared_ptr<SFrameWrapper> named;
        std::size_t bounded = 0;
        std::size_t bytes = 0;
        uint64_t host = 0;
    };
    std::vector<SConnection> connections;
    SAnswerPace* pace = nullptr;
    for (const auto& wrapper : wrappers) {
        if (pace == nullptr) {
            pace = pacedAnswerOf(wrapper);
        }
        const auto same = std::find_if(connections.begin(), connections.end(), [&](const SConnection& connection) {
            return sameDestination(*connection.named, *wrapper);
        });
        SConnection& connection = same != connections.end() ? *same : connections.emplace_back(SConnection{wrapper});
        connection.bytes += wrapper->bufferSize;
        connection.bounded += boundedHostOf(wrapper) ? wrapper->bufferSize : 0;
    }
    // A host that reads nothing has its connection closed (by the channel, which says so) and this
    // frame dropped: the frame is its own, no other host's. What this thread holds for the
    // connection counts toward the connection's bound. A datagram sender has no connection to
    // close, and its socket never holds an answer back: it is only counted.
    for (SConnection& connection : connections) {
        if (connection.named->interface.bev == nullptr) {
            m_environment.datagramHostOf(*connection.named, connection.host);
            continue;
        }
        const auto held =
            m_hostHeld.find(HostKey(connection.named->interface.bev, connection.named->interface.generation));
        const std::size_t ahead = held == m_hostHeld.end() || connection.bounded == 0 ? 0 : held->second;
        if (!m_environment.admitsHostOutput(connection.named->interface, ahead, connection.bounded, connection.host)) {
            return false;
        }
    }
    CShareBudget* budget = m_environment.hostAnswers();
    for (const SConnection& connection : connections) {
        if (connection.bounded != 0) {
            m_hostHeld[HostKey(connection.named->interface.bev, connection.named->interface.generation)] +=
                connection.bounded;
        }
        // Counted whatever the bounds say: the answer was made, and goes whole. Its host's next
        // command waits while it is past its share.
        if (budget != nullptr) {
            budget->take(connection.host, connection.bytes);
        }
    }
    for (const auto& wrapper : wrappers) {
        const auto connection = std::find_if(connections.begin(), connections.end(),
                                             [&](const SConnection& c) { return sameDestination(*c.named, *wrapper); });
        std::deque<std::shared_ptr<SFrameWrapper>>& queue = m_hostQueues[connection->host];
        if (queue.empty()) {
            m_hostTurns.push_back(connection->host);
        }
        queue.push_back(wrapper);
    }
    if (pace != nullptr) {
        pace->admitted = true;
    }
    return true;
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
