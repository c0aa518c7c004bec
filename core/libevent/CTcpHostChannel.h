#pragma once

#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CHostFrameThread.h"
#include "core/libevent/SHostConnection.h"
#include "runtime/utils/CShareBudget.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct event;
struct event_base;
struct evconnlistener;
struct bufferevent;
struct evbuffer;
struct evbuffer_cb_info;
struct tagSTcpClientContext;
class CLogThrottle;
class CTcpHostChannel;
class ITcpHostLinks;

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
    void release();

    event_base* base;
    tagSTcpClientContext* context;
    struct event* timer = nullptr;
    int64_t last = 0;  // monotonic nanoseconds of the last activity
    uint32_t interval = 0;
    Callback callback = nullptr;
    ITcpHostClock* clock = &ITcpHostClock::system();
};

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
    // The peer's IPv4 address in network order, and whether it is a local program (127/8).
    uint32_t hostAddress = 0;
    bool loopback = false;
    // Its host's queue on the host-frame thread: one per address of the network, and one per
    // connection for a local program.
    CHostFrameThread::Key turnKey = CHostFrameThread::kNoConnection;
    std::unique_ptr<tagCTcpHeartBeatTimer> heartBeatTimer;
    CTcpHostChannel* channel = nullptr;  // the channel that accepted it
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

// The host TCP port: accepts connections, cuts their byte streams into host
// frames (CHostFrameCutter), answers heartbeats, supervises idle connections
// and frees closed ones.
//
// Heartbeats are answered on the loop as they are read; host frames go to the
// parsers on the host-frame thread, each connection's in the order read and
// the connections in turn, and so do the notices that a connection ended, so
// that they come after that connection's frames.
//
// A connection's bufferevent is touched on the event-loop thread only. Other
// threads hand answers to `send`, which posts them to the loop by handle and
// generation; the loop drops a write whose connection is gone or was replaced.
class CTcpHostChannel {
public:
    static constexpr unsigned kHeartBeatSeconds = 10;
    // Connections in all, the default of SHostLimits.
    static constexpr std::size_t kConnectionLimit = SHostLimits{}.connectionsInAll;
    // Bytes an unread connection may hold back before it is closed: far more
    // than the largest burst of answers and pushes a reading host ever has waiting.
    // The pieces of a paced answer do not count: their producer makes the next
    // piece only once the last has left, and gives up on a host that takes nothing.
    static constexpr std::size_t kMaxWaitingOutput = 4 * 1024 * 1024;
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
    // Part of a frame whose connection has brought no further byte for this long
    // is dropped: a host that gave up on a frame must not have its next frame
    // glued to it. The time counts as the socket sees it, not between the loop's
    // reads: bytes that came while the loop was busy elsewhere are not late.
    static constexpr int64_t kStaleDataMs = 1001;
    // Stale parts dropped are said once a minute per host, with the count.
    static constexpr std::chrono::minutes kStaleDropLogInterval{1};
    static constexpr std::size_t kMaxSingleRead = 16384;
    static constexpr int kSocketReceiveBuffer = 262144;
    // Writes posted and not yet taken by the loop; only a stalled loop gets
    // near it, and then dropping is better than growing without end.
    static constexpr std::size_t kPostedWriteLimit = 65536;
    // Memory of commands a connection may have waiting for the host-frame
    // thread (the default of SHostLimits); beyond it the loop reads nothing
    // more from that host until the thread has caught up, so a host that sends
    // faster than its commands are handled is held back by TCP instead of
    // growing a queue.
    static constexpr std::size_t kInputBacklogLimit = SHostLimits{}.queuedBytesPerConnection;
    // Refused connections are said once a minute per host, with the count.
    static constexpr std::chrono::minutes kRefusalLogInterval{1};
    // How long accepting pauses after a failed accept (out of descriptors): short enough that a
    // host waiting in the backlog is taken soon after one is freed, long enough that the loop
    // does not spin on the listener meanwhile.
    static constexpr long kAcceptPauseMs = 200;

    explicit CTcpHostChannel(std::shared_ptr<ITcpHostLinks> links, ITcpHostClock* clock = &ITcpHostClock::system());
    ~CTcpHostChannel();
    CTcpHostChannel(const CTcpHostChannel&) = delete;
    CTcpHostChannel& operator=(const CTcpHostChannel&) = delete;

    // Before listen(): the limits (from the environment unless set).
    void setLimits(const SHostLimits& limits);
    const SHostLimits& limits() const { return m_limits; }
    // Any thread: the memory all queued host commands take now.
    std::size_t queuedBytes() const { return m_queuedInAll.load(); }
    // The memory one queued command of `length` bytes takes: its bytes, its frame wrapper, its
    // closure and its queue slot, each as the allocator hands it out.
    static std::size_t queuedCommandCost(std::size_t length);
    // Whether the frame is a query whose only effect is its answer: the query road (0x0001/0x00,
    // answered by the numbered answer classes), the link check (0x00AB/0x00), the network
    // information (0x00EB/0x00) and the echo (0x9999/0x00). Such a command of a connection that
    // has ended is not run.
    static bool answersOnly(const uint8_t* data, std::size_t length);

    // Binds the host port on `base` (the next port upward while a port is
    // busy) and starts accepting; the port bound.
    unsigned short listen(event_base* base, unsigned short port);
    // Loop end: stops accepting, frees every connection at once.
    void close();
    // Once the loop has ended, before the final save: lets the running host
    // command end and drops the queued ones (one log line with their count).
    // Nothing a host sent runs after it. The commands dropped.
    std::size_t stopCommands();
    // Whether host commands are still taken (false from the start of stopCommands()).
    bool takesCommands() const { return m_frameThread.running(); }

    // Any thread: queues the frame for the connection named by its
    // interface (handle and generation); the loop writes it.
    void send(const std::shared_ptr<SFrameWrapper>& frame);

    // Any thread: bytes of the connection's output still waiting (posted to the
    // loop and not yet written to the socket, and in its output buffer); none
    // once the connection is gone. A paced answer makes its next piece when this
    // is low.
    std::optional<std::size_t> waitingOutput(bufferevent* bev, uint64_t generation);
    // Any thread: whether `length` more bytes (not a paced answer's piece) for the connection, behind
    // `ahead` bytes already on their way to `send`, keep what waits for it within
    // kMaxWaitingOutput. When they would not, the connection is closed as a host that reads
    // nothing and false is answered; false too once it is closing or gone. A producer that holds
    // frames of its own before `send` asks this before it takes one.
    // `host`, when given, learns the connection's host: its key in answersWaiting().
    bool admitsOutput(bufferevent* bev, uint64_t generation, std::size_t ahead, std::size_t length,
                      CShareBudget::Key* host = nullptr);
    // Any thread: the answers waiting for each host, which the output thread counts in too.
    CShareBudget& answersWaiting() { return m_answers; }
    // Any thread: the loop closes the connection, if it is still the one named,
    // with `reason` in its log line (a host that took nothing of its answer).
    void closeConnection(bufferevent* bev, uint64_t generation, const std::string& reason);

    // Any thread: copies of what the table holds now. A connection is named
    // by handle and generation, so a closed one is never confused with a
    // later connection at the same handle.
    std::optional<SHostConnection> getTcpClientInfo(bufferevent* bev, uint64_t generation);
    // The first active connection that carries `source`.
    std::optional<SHostConnection> getTcpClientBySource(tagEInterfaceSource source);
    // The connections that subscribed to pushed data, active or not.
    std::vector<SHostConnection> getUploadDataTcpClientContexts();
    bufferevent* getTcpClientContextBev(tagEInterfaceSource source);
    // The source of the connection of that handle and generation; 0 when it
    // is gone or inactive.
    tagEInterfaceSource getTcpClientContextSource(bufferevent* bev, uint64_t generation);
    // Sets the subscription of the connection of that handle and generation;
    // false (nothing changed) when that connection is gone.
    bool setTcpClientSource(bufferevent* bev, uint64_t generation, tagEInterfaceSource source, bool activeUploadData,
                            bool onlyUploadOtherObject);

    // The context of `bev` for the loop thread; another thread may only test
    // the answer against null, as the context is freed on the loop once removed.
    tagSTcpClientContext* getTcpClientContext(bufferevent* bev);

    // Bookkeeping; on the loop thread (or where no loop runs).
    void addTcpClientContext(tagSTcpClientContext* context);
    void disableTcpClientContext(bufferevent* bev);
    void removeTcpClientContext(bufferevent* bev);
    void removeTcpClientContextNoExist();
    void restartHeartBeatTimer(bufferevent* bev);
    void clearTcpClientContext();

    // Runs every connection's idle check, and the stale-part check of every
    // connection that has one armed, on the loop now instead of when their
    // timers are due: with a clock that is not the system's, the timers'
    // real-time delays mean nothing.
    void fireHeartBeatTimers();

    unsigned short port() const { return m_port; }

    // Any thread: queues work of serial line `line` (a frame it carried) on the host-frame thread,
    // in a queue of the line's own that takes its turn with the host connections. False when the
    // thread does not run (not yet started, or host commands stopped).
    bool postLineTask(unsigned line, std::function<void()> task);
    // Any thread: queues work of a datagram from `address`:`port` (network order) on the
    // host-frame thread, in its sender's queue (datagramKey). False when the thread does not run.
    bool postDatagramTask(uint32_t address, uint16_t port, std::function<void()> task);
    // The host-frame queue of a datagram's sender: a host of the network shares its address's queue
    // with its TCP connections; a local program is a host of its own per socket (address and port).
    static CHostFrameThread::Key datagramKey(uint32_t address, uint16_t port);

private:
    struct SPostedWrite {
        bufferevent* bev;
        uint64_t generation;
        std::shared_ptr<SFrameWrapper> frame;  // none: close the connection
        std::string closeReason;               // none: closed without a line of its own
        CShareBudget::Key host = 0;            // what the frame counts in answersWaiting()
    };

    void onAccept(int fd, const void* address);
    void onAcceptError(int error);
    void onRead(bufferevent* bev, tagSTcpClientContext* context);
    void onEvent(bufferevent* bev, short events, int error, tagSTcpClientContext* context);
    void onHeartBeatTimeout(tagSTcpClientContext* context);
    void onPosted();
    // Any thread: `change` records work for the loop under the post mutex (nothing when the loop
    // is gone), and the loop is woken when that work is the first since it last emptied the queue.
    template <typename Change>
    void postToLoop(Change&& change)
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_postMutex);
            if (m_postEvent == nullptr) {
                return;
            }
            change();
            wake = wakeNeededLocked();
        }
        if (wake) {
            wakeLoop();
        }
    }
    // Under m_postMutex: true for the first work since the loop last emptied the queue.
    bool wakeNeededLocked();
    // Outside m_postMutex: activates the post event.
    void wakeLoop();
    // Any thread: the loop reads the connection again.
    void postResume(bufferevent* bev, uint64_t generation);
    void resumeReading(bufferevent* bev, uint64_t generation);
    // A connection ended: its notice goes behind its frames on the host-frame thread.
    void notifyClosed(const tagSTcpClientContext& context);
    // Loop thread: closes the connections marked inactive on a later pass of
    // the loop (not from inside the callback of one of their own events).
    void sweepSoon();
    void runIdleChecks();
    void writePosted(const SPostedWrite& write);
    // Loop thread: arms the stale-part check when part of a frame waits for the rest of its bytes,
    // disarms it otherwise.
    void watchPartialFrame(tagSTcpClientContext* context);
    // Loop thread: the stale-part check is due.
    void onStaleCheck(tagSTcpClientContext* context);
    // Cuts what is buffered; true when it consumed anything.
    bool frameReceiveBuffer(bufferevent* bev, tagSTcpClientContext* context);
    // Loop thread only: the output buffer is not touched by other threads.
    // `paced`: a piece of a paced answer, outside the bound on waiting output.
    int writeToHost(bufferevent* bev, tagSTcpClientContext* context, const uint8_t* data, std::size_t length,
                    bool paced = false);
    // Loop thread: keeps the context's output counts as its output buffer fills and drains.
    static void outputBufferChanged(evbuffer* buffer, const evbuffer_cb_info* info, void* arg);
    void inputFrame(bufferevent* bev, tagSTcpClientContext* context, const uint8_t* data, std::size_t length);
    // Host-frame thread: runs one command read from a host.
    void runCommand(const std::shared_ptr<SFrameWrapper>& frame);
    // Loop thread: whether a connection from that peer may be kept; logs a refusal (once a
    // minute per host, with the count).
    bool admits(const std::string& ip, uint32_t address, bool loopback);
    // Whether the connection may queue more: its own bound and the bound in all.
    bool hasRoom(const SHostInputBacklog& backlog) const;
    // Host-frame thread: a command of `cost` left the queue; reading resumes where there is room again.
    void commandDone(const std::shared_ptr<SHostInputBacklog>& backlog, std::size_t cost);
    // Resumes a paused connection that has room now; true when it did.
    bool resumeIfRoom(SHostInputBacklog& backlog);
    // Loop thread: the connection's reading is paused; it waits here for room in all.
    void waitForRoom(const std::shared_ptr<SHostInputBacklog>& backlog);
    // Host-frame thread: room in all again: every paused connection that has room of its own resumes.
    void resumeWaiting();
    // Under the client mutex: takes a context out of the map.
    void retireLocked(std::map<bufferevent*, tagSTcpClientContext*>::iterator it,
                      std::vector<tagSTcpClientContext*>& retired);
    // Without the client mutex: stops the timers, closes the sockets and frees
    // the contexts.
    void finishRetiring(const std::vector<tagSTcpClientContext*>& retired);
    tagSTcpClientContext* findLocked(bufferevent* bev, uint64_t generation);
    // Under the client mutex: admitsOutput for a context found; the close it may post goes to the
    // loop once the mutex is left (`closeNeeded`).
    bool admitsOutputLocked(tagSTcpClientContext& context, std::size_t ahead, std::size_t length, bool& closeNeeded);
    // Posts the close of a host that reads nothing.
    void refuseOutput(bufferevent* bev, uint64_t generation);
    // Without the client mutex: closes the connections with output waiting of a host past the
    // bounds of answersWaiting() (see kAnswerSharePerHost), with one line.
    void closeHostOverBound(CShareBudget::Key host);
    // Loop thread, before a context is freed: its buffered output leaves the count.
    void releaseOutput(tagSTcpClientContext& context);
    // After a give-back: held hosts look again, and the allocator trims once answers are few.
    void answersGiven();
    // Trims the allocator when a trim is due and few answers wait.
    void trimIfDue();

    static void listenerCallback(evconnlistener* listener, int fd, struct sockaddr* address, int socklen, void* arg);
    static void readCallback(bufferevent* bev, void* arg);
    static void eventCallback(bufferevent* bev, short events, void* arg);
    static void postedCallback(int fd, short events, void* arg);
    static void listenerErrorCallback(evconnlistener* listener, void* arg);
    static void acceptResumeCallback(int fd, short events, void* arg);
    static void staleCheckCallback(int fd, short events, void* arg);

    // Loop thread: reading the connection pauses until its commands find room; its socket's end
    // is still watched, and the kernel keeps little for it meanwhile.
    void pauseReading(tagSTcpClientContext* context);
    // Loop thread: reading goes on; the watch ends and the kernel's buffer is restored.
    void continueReading(tagSTcpClientContext* context);
    static void closeWatchCallback(int fd, short events, void* arg);
    // Loop thread: the watched end of a paused connection stirred; closed when the host is gone.
    void onPausedSocketEvent(tagSTcpClientContext* context);
    // Stale parts dropped: one line a minute per host, with the count.
    std::unique_ptr<CLogThrottle> m_staleDropLog;
    // Paused connections whose end cannot be watched (no descriptor left): one line a minute.
    std::unique_ptr<CLogThrottle> m_closeWatchLog;

    std::shared_ptr<ITcpHostLinks> m_links;
    ITcpHostClock* m_clock;
    event_base* m_base = nullptr;
    evconnlistener* m_listener = nullptr;
    // Re-enables the listener after a failed accept paused it.
    struct event* m_acceptResume = nullptr;
    // A failed accept is said once a minute, with the count of those held back.
    std::unique_ptr<CLogThrottle> m_acceptPauseLog;
    std::atomic<unsigned short> m_port{0};

    SHostLimits m_limits;

    std::mutex m_clientMutex;
    std::map<bufferevent*, tagSTcpClientContext*> m_clients;
    // Connections in m_clients per address of the network (local programs are not counted here).
    std::unordered_map<uint32_t, std::size_t> m_hostConnections;
    // Refused connections: one line per host (or for the limit in all) a minute.
    std::unique_ptr<CLogThrottle> m_refusalLog;

    // Memory of all queued host commands.
    std::atomic<std::size_t> m_queuedInAll{0};
    // Paused connections, by generation, for the moment the queue in all has room again.
    std::mutex m_waitingMutex;
    std::map<uint64_t, std::weak_ptr<SHostInputBacklog>> m_waiting;
    // Somebody found no room in all: the next command that makes room looks at m_waiting.
    std::atomic<bool> m_roomWanted{false};
    // How many connections in m_clients carry each source: the relay asks on
    // every read whether its peer has connected, and most answers are "no".
    std::map<tagEInterfaceSource, std::size_t> m_sourceCounts;

    // Writes from other threads, taken by the loop in order.
    std::mutex m_postMutex;
    // Held shared while the post event is activated (outside m_postMutex), alone while it is
    // made or freed.
    std::shared_mutex m_postEventLife;
    struct event* m_postEvent = nullptr;
    // The post event was activated and the loop has not yet emptied the queue (under m_postMutex).
    bool m_wakePending = false;
    std::deque<SPostedWrite> m_posted;
    // Writes dropped at the bound say so once a second, not once each.
    std::unique_ptr<CLogThrottle> m_postedDropLog;
    // Buffers dropped for a frame length under 16: one line a minute for each host.
    std::unique_ptr<CLogThrottle> m_shortFrameLog;
    std::vector<std::pair<bufferevent*, uint64_t>> m_resumes;
    bool m_fireTimers = false;
    bool m_sweep = false;

    // Answers waiting per host and in all; a connection that ended with much of them asks for a trim.
    CShareBudget m_answers{kAnswerSharePerHost, kAnswersInAll};
    std::atomic<bool> m_trimDue{false};

    // Last member: stopped (and joined) first, while everything its tasks reach still exists.
    CHostFrameThread m_frameThread;
};
