#include "core/libevent/CHostShares.h"

#include "platform/CPlatformPaths.h"
#include "runtime/log/CLogThrottle.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// SHostLimits

SHostLimits SHostLimits::fromEnvironment()
{
    SHostLimits limits;
    if (const std::optional<long> perHost = CPlatformPaths::envNumber("VORA_HOST_CONNECTIONS_PER_HOST");
        perHost && *perHost > 0) {
        limits.connectionsPerHost = static_cast<std::size_t>(*perHost);
    }
    if (const std::optional<long> queued = CPlatformPaths::envNumber("VORA_HOST_QUEUED_BYTES"); queued && *queued > 0) {
        limits.queuedBytesInAll = std::min(static_cast<std::size_t>(*queued), kMaxQueuedBytesInAll);
    }
    return limits;
}

// ---------------------------------------------------------------------------
// CHostShares

CHostShares::Key CHostShares::hostOf(uint32_t address, uint64_t generation, ERoad road)
{
    const uint32_t host = ntohl(address);
    if ((host >> 24) != 127) {
        return kNetworkHost | host;
    }
    // A local program's datagrams are its loopback address's, whatever socket they leave from: a
    // tool that opens a socket per request would otherwise be a new host, with a turn of its own,
    // for each request. Its connections stay hosts of their own, bounded by the connections in all.
    return road == ERoad::Connection ? generation : (3ull << 62) | (uint64_t(host) << 16);
}

CHostShares::CHostShares(std::function<void(bufferevent*, uint64_t)> resume)
    : m_resume(std::move(resume)),
      m_limits(SHostLimits::fromEnvironment()),
      m_refusalLog(std::make_unique<CLogThrottle>(kRefusalLogInterval))
{
}

CHostShares::~CHostShares() = default;

void CHostShares::setLimits(const SHostLimits& limits)
{
    m_limits = limits;
    m_limits.queuedBytesInAll = std::min(m_limits.queuedBytesInAll, SHostLimits::kMaxQueuedBytesInAll);
}

bool CHostShares::admits(const std::string& ip, bool loopback, std::size_t inAll, std::size_t fromHost)
{
    // Refused at the door: a host that opens connection after connection costs the loop one
    // accept and close each, and the log one line a minute.
    if (inAll >= m_limits.connectionsInAll) {
        m_refusalLog->write("in all", spdlog::level::warn,
                            fmt::format("tcp-lif connection from {} refused: {} connections in all (at most {})", ip,
                                        inAll, m_limits.connectionsInAll));
        return false;
    }
    if (!loopback && fromHost >= m_limits.connectionsPerHost) {
        m_refusalLog->write(
            ip, spdlog::level::warn,
            fmt::format("tcp-lif connection from {} refused: {} connections from that host (at most {})", ip, fromHost,
                        m_limits.connectionsPerHost));
        return false;
    }
    return true;
}

void CHostShares::forgetQueued()
{
    // A loop that ended dropped the commands still queued without their ends running: what they
    // held is forgotten here, so the hosts of this loop find the whole bound again.
    m_queuedInAll = 0;
    {
        std::lock_guard<std::mutex> lock(m_waitingMutex);
        m_waiting.clear();
    }
    m_roomWanted = false;
}

bool CHostShares::hasRoom(const SHostInputBacklog& backlog) const
{
    return backlog.bytes.load() <= m_limits.queuedBytesPerConnection &&
           m_queuedInAll.load() <= m_limits.queuedBytesInAll;
}

void CHostShares::addQueued(SHostInputBacklog& backlog, std::size_t cost)
{
    backlog.bytes += cost;
    m_queuedInAll += cost;
}

void CHostShares::dropQueued(SHostInputBacklog& backlog, std::size_t cost)
{
    backlog.bytes -= cost;
    m_queuedInAll -= cost;
}

void CHostShares::commandDone(const std::shared_ptr<SHostInputBacklog>& backlog, std::size_t cost)
{
    backlog->bytes -= cost;
    m_queuedInAll -= cost;
    if (backlog->paused.load() && !resumeIfRoom(*backlog) && m_queuedInAll.load() > m_limits.queuedBytesInAll) {
        // Its own commands are not what holds it: it resumes with the room in all.
        m_roomWanted = true;
    }
    if (m_queuedInAll.load() <= m_limits.queuedBytesInAll && m_roomWanted.exchange(false)) {
        resumeWaiting();
    }
}

bool CHostShares::resumeIfRoom(SHostInputBacklog& backlog)
{
    if (hasRoom(backlog) && backlog.paused.exchange(false)) {
        m_resume(backlog.bev, backlog.generation);
        return true;
    }
    return false;
}

void CHostShares::waitForRoom(const std::shared_ptr<SHostInputBacklog>& backlog)
{
    {
        std::lock_guard<std::mutex> lock(m_waitingMutex);
        // Connections that ended meanwhile are no longer waited for.
        if (m_waiting.size() >= m_limits.connectionsInAll) {
            for (auto it = m_waiting.begin(); it != m_waiting.end();) {
                it = it->second.expired() ? m_waiting.erase(it) : std::next(it);
            }
        }
        m_waiting[backlog->generation] = backlog;
    }
    // Before the loop looks again whether there is room: a command that makes room after that
    // look finds the wish.
    if (m_queuedInAll.load() > m_limits.queuedBytesInAll) {
        m_roomWanted = true;
    }
}

void CHostShares::resumeWaiting()
{
    for (;;) {
        std::vector<std::shared_ptr<SHostInputBacklog>> waiting;
        {
            std::lock_guard<std::mutex> lock(m_waitingMutex);
            for (auto it = m_waiting.begin(); it != m_waiting.end();) {
                std::shared_ptr<SHostInputBacklog> backlog = it->second.lock();
                if (!backlog || !backlog->paused.load()) {
                    it = m_waiting.erase(it);
                    continue;
                }
                waiting.push_back(std::move(backlog));
                ++it;
            }
        }
        bool roomTakenAgain = false;
        for (const auto& backlog : waiting) {
            // One still over its own bound resumes when its own commands are done.
            if (!resumeIfRoom(*backlog) && backlog->paused.load() && m_queuedInAll.load() > m_limits.queuedBytesInAll) {
                roomTakenAgain = true;
            }
        }
        if (!roomTakenAgain) {
            return;
        }
        // Those resumed first read on at once and took the room in all again before the rest
        // were looked at. The wish was consumed on the way in: it stands again, or a host whose
        // turn came after one that then sent everything it had would wait for ever.
        m_roomWanted = true;
        if (m_queuedInAll.load() > m_limits.queuedBytesInAll || !m_roomWanted.exchange(false)) {
            return;
        }
    }
}

std::optional<CHostShares::Key> CHostShares::hostOverBound(Key host)
{
    if (m_answers.held(host) > 2 * m_answers.sharePerHost()) {
        return host;
    }
    if (m_answers.heldInAll() > 2 * m_answers.totalLimit()) {
        if (const auto largest = m_answers.largestHolder()) {
            return largest->first;
        }
    }
    return std::nullopt;
}

void CHostShares::trimIfDue()
{
    // Answers are made on the host-frame thread and the pool, and freed here: the arenas they came
    // from keep the pages unless told otherwise, and a host that left thousands of answers behind
    // would leave the process that much larger.
    if (m_trimDue.load() && m_answers.heldInAll() < kTrimAfterBytes && m_trimDue.exchange(false)) {
        malloc_trim(0);
    }
}
