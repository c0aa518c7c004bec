#pragma once

#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CHostShares.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

struct event;
struct event_base;
struct bufferevent;
struct tagSTcpClientContext;
class CHostConnectionLife;
class CHostOutput;

// Time as the host channel reads it. The idle rule and the stale-partial-frame
// rule count monotonic nanoseconds, which a host's time set or NTP never moves;
// the wall clock only dates the idle rule's log lines. A test puts a clock of
// its own in place to move time without waiting.
class ITcpHostClock {
public:
    virtual ~ITcpHostClock() = default;
    virtual int32_t wallSeconds() = 0;
    virtual int64_t monotonicNs() = 0;

    // The system's clocks.
    static ITcpHostClock& system();
};

// Arms a one-shot timer of the loop to fire in `ns` nanoseconds.
void armOneShotNs(event* timer, int64_t ns);

// Idle supervision of one host connection. Used on the event-loop thread only.
// Activity only records its time (no timer is re-added per read or write): the
// one-shot timer, when it fires, closes a connection idle for the interval and
// otherwise re-arms itself for the time that remains. The clock stands still
// while the device itself does not read the connection (its commands wait for
// the host-frame thread): a host held back so is never timed out for the
// silence the device imposed, and its clock starts again when reading resumes.
struct tagCTcpHeartBeatTimer {
    using Callback = std::function<void(tagSTcpClientContext* context)>;

    tagCTcpHeartBeatTimer(event_base* base, tagSTcpClientContext* owner) : base(base), context(owner) {}
    ~tagCTcpHeartBeatTimer();

    void init(unsigned seconds, Callback callback);
    // Records now as the last activity.
    void restart();
    // True when the interval has passed since the last activity.
    bool expire();
    // Nanoseconds until the interval has passed since the last activity (0 once it has).
    int64_t remainingNs();
    // Arms the timer to fire in `ns` nanoseconds.
    void arm(int64_t ns);
    // Runs the check now, as if the timer had fired (a one-shot timer is disarmed then).
    void fireNow();
    void release();

    event_base* base;
    tagSTcpClientContext* context;
    struct event* timer = nullptr;
    int64_t last = 0;  // monotonic nanoseconds of the last activity
    uint32_t interval = 0;
    Callback callback = nullptr;
    ITcpHostClock* clock = &ITcpHostClock::system();
};

// One accepted host TCP connection.
//
// Ownership: the context, its bufferevent and the channel's connection table
// live on the event-loop thread. Only the loop creates, reads through, writes
// to and frees a bufferevent, and only the loop adds connections to the table
// or takes them out; the context is freed there as soon as it is removed.
// What leaves the loop (a frame for the host-frame thread, a close notice)
// names the connection by handle and generation, and carries what was decided
// at accept: the peer's address (tagSInterface::peerAddress, from which
// loopback or not follows) and the channel (TCP). Other threads never
// dereference a handle; they read copies (SHostConnection) and change a
// connection's subscription under the channel's lock, and only for the
// generation they name: a connection that is gone, or a later one at the same
// handle, is left alone.
struct tagSTcpClientContext {
    static constexpr std::size_t kReceiveBufferSize = 65535;

    tagSTcpClientContext(bufferevent* bev, const std::string& ip, uint16_t port, event_base* base);
    ~tagSTcpClientContext();
    tagSTcpClientContext(const tagSTcpClientContext&) = delete;
    tagSTcpClientContext& operator=(const tagSTcpClientContext&) = delete;

    std::string toString() const;

    bufferevent* bev;
    // Unique within the run: with bev it names this connection, so that an
    // answer for a closed connection never reaches a later one at the same handle.
    const uint64_t generation;
    std::atomic<tagEInterfaceSource> source{255};
    std::string ip;
    uint16_t port;
    // The peer as a sockaddr_in, copied into every frame read from it.
    uint8_t peerAddress[sizeof(tagSInterface::peerAddress)] = {};
    std::atomic<uint8_t> active{1};
    // The links were told that it ended (once; loop thread only).
    bool closeNoticed = false;
    std::atomic<uint8_t> activeUploadData{0};
    std::atomic<uint8_t> bOnlyUploadOtherOject{0};
    uint8_t receiveBuffer[kReceiveBufferSize];
    std::size_t receiveEnd = 0;
    // Loop only: the next frame in the receive buffer waits for room in the queues.
    bool frameWaitsForRoom = false;
    int64_t lastReadTime = 0;  // monotonic nanoseconds of the previous read
    // Loop only: one-shot, armed by a read that leaves part of a frame buffered; when it fires and
    // the socket has had nothing more since, the part is dropped as stale. Freed with the context.
    struct event* staleTimer = nullptr;
    // Loop only: while reading is paused, the socket's end is watched on a descriptor of its own
    // (a duplicate of the connection's), so that a host that closes or resets its end is let go at
    // once rather than when its turn would have resumed the reading. -1 and null when not paused.
    int closeWatchFd = -1;
    struct event* closeWatch = nullptr;
    void stopWatchingClose();
    // Ends the watch and closes its descriptor, keeping the event to be freed with stopWatchingClose
    // (safe inside the watch's own callback); the connection is not watched again while it stays paused.
    void giveUpCloseWatch();
    // Loop only: the host closed its end (its FIN) while its reading was paused. What it sent before
    // is still read and cut at the commands' pace, its queries are not run (the backlog is closed),
    // and the connection ends when the reading reaches the end of its bytes.
    bool ending = false;
    // Loop only: an ending connection's host is gone for good (a write to it failed): what it sent
    // before its close is still read, nothing more is sent to it.
    bool answersRefused = false;
    // The peer's IPv4 address in network order, and whether it is a local program (127/8).
    uint32_t hostAddress = 0;
    bool loopback = false;
    // Its host (CHostShares::hostOf): its queue on the host-frame thread and its share of the
    // answers. One per address of the network, and one per connection for a local program.
    CHostShares::Key turnKey = 0;
    std::unique_ptr<tagCTcpHeartBeatTimer> heartBeatTimer;
    // The loop side that accepted it, and the output that counts its buffer; none for a context
    // made without a loop.
    CHostConnectionLife* life = nullptr;
    CHostOutput* output = nullptr;
    std::shared_ptr<SHostInputBacklog> backlog;

    // Output still waiting, for other threads (CTcpHostChannel::waitingOutput): bytes posted to
    // the loop and not yet written, and bytes in the output buffer.
    std::atomic<std::size_t> postedOutput{0};
    std::atomic<std::size_t> bufferedOutput{0};
    // The same without the pieces of paced answers: what the bound on a host that reads nothing
    // counts. The loop keeps the buffer's part; a sender checks the bound before it posts.
    std::atomic<std::size_t> postedUnpaced{0};
    std::atomic<std::size_t> bufferedUnpaced{0};
    // A frame would have passed the bound: the close is posted, nothing more is taken for it.
    std::atomic<bool> outputRefused{false};
    // Loop only: the output buffer's bytes in the order they leave, in runs of paced answers'
    // pieces and of everything else, so that the bound on a host that reads nothing counts only
    // what no pacing bounds.
    std::deque<std::pair<bool, std::size_t>> outputRuns;
    std::size_t pacedBuffered = 0;
    bool outputWatched = false;
};
