#pragma once

#include "runtime/utils/CShareBudget.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct bufferevent;
class CLogThrottle;

// What hosts may hold of the service: connections in all and per host, and memory of commands
// read and not yet handled. Past a connection limit a new connection is closed at accept; past a
// queue bound the service reads nothing more from the connection until its commands are handled.
struct SHostLimits {
    static constexpr std::size_t kMaxQueuedBytesInAll = 64ull << 20;

    std::size_t connectionsInAll = 256;
    // Connections from one address of the network. A local program (loopback) is a host of its
    // own per connection: only the limit in all applies to it.
    std::size_t connectionsPerHost = 32;
    // Memory a connection's queued commands take: bytes, frame wrapper, closure and queue slot.
    std::size_t queuedBytesPerConnection = 256 * 1024;
    // Memory all queued host commands take together; at most kMaxQueuedBytesInAll.
    std::size_t queuedBytesInAll = kMaxQueuedBytesInAll;

    // The defaults, with VORA_HOST_CONNECTIONS_PER_HOST and VORA_HOST_QUEUED_BYTES (the bound in
    // all, cut to kMaxQueuedBytesInAll) where set.
    static SHostLimits fromEnvironment();
};

// Memory of one connection's commands read and not yet handled. The loop adds, the host-frame
// thread takes off; it outlives the context, as a queued command may end after its connection.
struct SHostInputBacklog {
    SHostInputBacklog(bufferevent* bev, uint64_t generation) : bev(bev), generation(generation) {}

    // The connection it belongs to, by handle and generation.
    bufferevent* const bev;
    const uint64_t generation;
    std::atomic<std::size_t> bytes{0};
    // The loop stopped reading the connection until the host-frame thread catches up.
    std::atomic<bool> paused{false};
    // The connection has ended: its queued queries are not run, their answers have nowhere to go.
    std::atomic<bool> closed{false};
    std::atomic<std::size_t> queriesNotRun{0};
};

// What each host may hold of the service, and who a host is. It owns the bounds: the connections
// a host may open (checked at accept), the memory of commands read and not yet handled (per
// connection and in all; a connection past them is paused and resumed here once there is room),
// and the answers waiting to be sent to each host (the answers' shares).
class CHostShares {
public:
    using Key = CShareBudget::Key;
    // The host of the network with IPv4 address A is kNetworkHost | A.
    static constexpr Key kNetworkHost = 1ull << 62;
    // How a sender reached the service.
    enum class ERoad { Connection, Datagram };

    // Answers waiting to be sent to a host (in the output thread, posted to the loop, in its
    // connections' output buffers), per host and in all. Past its share, or while it holds any and
    // all hosts together hold the total, a host's next command waits for room. A host past twice its
    // share (its commands already wait: pushes, or one command's many answers), or the largest
    // holder once all hold twice the total, reads nothing: its connections that wait are closed.
    static constexpr std::size_t kAnswerSharePerHost = 8 * 1024 * 1024;
    static constexpr std::size_t kAnswersInAll = 32 * 1024 * 1024;
    // A connection that ends with this much output waiting makes the allocator give its free pages
    // back once the answers of all hosts are below it again.
    static constexpr std::size_t kTrimAfterBytes = 1024 * 1024;
    // Refused connections are said once a minute per host, with the count.
    static constexpr std::chrono::minutes kRefusalLogInterval{1};

    // Who sent a frame from `address` (IPv4, network order), for its turns on the host-frame
    // thread and its shares of the bounds. A host of the network is its address, whatever it sends
    // through; a local program (127/8) is a host of its own per TCP connection (its `generation`,
    // unique in the run, far below kNetworkHost), and its datagrams are one host per loopback
    // address whatever port they come from (the address, with both top bits set: apart from the
    // connections and from the serial lines, which have the top bit alone).
    static Key hostOf(uint32_t address, uint64_t generation, ERoad road);

    // `resume`: any thread; the loop reads that connection again.
    explicit CHostShares(std::function<void(bufferevent*, uint64_t)> resume);
    ~CHostShares();
    CHostShares(const CHostShares&) = delete;
    CHostShares& operator=(const CHostShares&) = delete;

    void setLimits(const SHostLimits& limits);
    const SHostLimits& limits() const { return m_limits; }

    // Loop thread: whether a connection from that peer may be kept beside `inAll` connections, of
    // which `fromHost` come from its address; logs a refusal (once a minute per host, with the count).
    bool admits(const std::string& ip, bool loopback, std::size_t inAll, std::size_t fromHost);

    // Any thread: the memory all queued host commands take now.
    std::size_t queuedBytes() const { return m_queuedInAll.load(); }
    // A loop starts: the commands of an earlier one are forgotten, none is waited for.
    void forgetQueued();
    // Whether the connection may queue more: its own bound and the bound in all.
    bool hasRoom(const SHostInputBacklog& backlog) const;
    // A command of `cost` goes into the connection's queue; dropQueued: it was not taken after all
    // (the commands were stopped).
    void addQueued(SHostInputBacklog& backlog, std::size_t cost);
    void dropQueued(SHostInputBacklog& backlog, std::size_t cost);
    // Host-frame thread: a command of `cost` left the queue; reading resumes where there is room again.
    void commandDone(const std::shared_ptr<SHostInputBacklog>& backlog, std::size_t cost);
    // Loop thread: the connection's reading is paused; it waits here for room in all.
    void waitForRoom(const std::shared_ptr<SHostInputBacklog>& backlog);

    // Any thread: the answers waiting for each host.
    CShareBudget& answers() { return m_answers; }
    // The host whose connections with output waiting are to be closed as hosts that read nothing,
    // once `host` took more: itself past twice its share, or the largest holder past twice the total.
    std::optional<Key> hostOverBound(Key host);
    // Much output left with a connection: the allocator trims once answers are few again.
    void trimDue() { m_trimDue = true; }
    // Trims the allocator when a trim is due and few answers wait.
    void trimIfDue();

private:
    // Resumes a paused connection that has room now; true when it did.
    bool resumeIfRoom(SHostInputBacklog& backlog);
    // Host-frame thread: room in all again: every paused connection that has room of its own resumes.
    void resumeWaiting();

    std::function<void(bufferevent*, uint64_t)> m_resume;
    SHostLimits m_limits;
    // Refused connections: one line per host (or for the limit in all) a minute.
    std::unique_ptr<CLogThrottle> m_refusalLog;

    // Memory of all queued host commands.
    std::atomic<std::size_t> m_queuedInAll{0};
    // Paused connections, by generation, for the moment the queue in all has room again.
    std::mutex m_waitingMutex;
    std::map<uint64_t, std::weak_ptr<SHostInputBacklog>> m_waiting;
    // Somebody found no room in all: the next command that makes room looks at m_waiting.
    std::atomic<bool> m_roomWanted{false};

    // Answers waiting per host and in all; a connection that ended with much of them asks for a trim.
    CShareBudget m_answers{kAnswerSharePerHost, kAnswersInAll};
    std::atomic<bool> m_trimDue{false};
};
