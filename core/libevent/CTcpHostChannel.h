#pragma once

#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CHostConnectionLife.h"
#include "core/libevent/CHostConnectionTable.h"
#include "core/libevent/CHostFrameReader.h"
#include "core/libevent/CHostFrameThread.h"
#include "core/libevent/CHostListener.h"
#include "core/libevent/CHostLoopMailbox.h"
#include "core/libevent/CHostOutput.h"
#include "core/libevent/CHostShares.h"
#include "core/libevent/CHostTurns.h"
#include "core/libevent/SHostConnection.h"
#include "core/libevent/STcpClientContext.h"
#include "runtime/utils/CShareBudget.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct event_base;
struct bufferevent;
class ITcpHostLinks;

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
//
// The channel puts together the parts that do each job: the listener (the accept), the
// connection's life on the loop (reads, the pause and the watch on a paused connection's end, the
// idle clock, the close), the frame reader (cutting, the stale-part timer), the output (what waits
// to be sent, and its bounds), the shares (the limits on connections and queued commands, the
// answers' shares, and who a host is), the table of connections, the loop's mailbox, and the host
// turns (the host-frame thread's queues, datagrams' and serial lines' included).
class CTcpHostChannel {
public:
    static constexpr unsigned kHeartBeatSeconds = CHostConnectionLife::kHeartBeatSeconds;
    // Connections in all, the default of SHostLimits.
    static constexpr std::size_t kConnectionLimit = SHostLimits{}.connectionsInAll;
    static constexpr std::size_t kMaxWaitingOutput = CHostOutput::kMaxWaitingOutput;
    static constexpr std::size_t kAnswerSharePerHost = CHostShares::kAnswerSharePerHost;
    static constexpr std::size_t kAnswersInAll = CHostShares::kAnswersInAll;
    static constexpr std::size_t kTrimAfterBytes = CHostShares::kTrimAfterBytes;
    static constexpr int64_t kStaleDataMs = CHostFrameReader::kStaleDataMs;
    static constexpr std::chrono::minutes kStaleDropLogInterval = CHostFrameReader::kStaleDropLogInterval;
    static constexpr std::size_t kMaxSingleRead = CHostConnectionLife::kMaxSingleRead;
    static constexpr int kSocketReceiveBuffer = CHostListener::kSocketReceiveBuffer;
    static constexpr std::size_t kPostedWriteLimit = CHostOutput::kPostedWriteLimit;
    // Memory of commands a connection may have waiting for the host-frame
    // thread (the default of SHostLimits); beyond it the loop reads nothing
    // more from that host until the thread has caught up, so a host that sends
    // faster than its commands are handled is held back by TCP instead of
    // growing a queue.
    static constexpr std::size_t kInputBacklogLimit = SHostLimits{}.queuedBytesPerConnection;
    static constexpr std::chrono::minutes kRefusalLogInterval = CHostShares::kRefusalLogInterval;
    static constexpr long kAcceptPauseMs = CHostListener::kAcceptPauseMs;

    explicit CTcpHostChannel(std::shared_ptr<ITcpHostLinks> links, ITcpHostClock* clock = &ITcpHostClock::system());
    ~CTcpHostChannel();
    CTcpHostChannel(const CTcpHostChannel&) = delete;
    CTcpHostChannel& operator=(const CTcpHostChannel&) = delete;

    // Before listen(): the limits (from the environment unless set).
    void setLimits(const SHostLimits& limits);
    const SHostLimits& limits() const { return m_shares.limits(); }
    // Any thread: the memory all queued host commands take now.
    std::size_t queuedBytes() const { return m_shares.queuedBytes(); }
    // The memory one queued command of `length` bytes takes: its bytes, its frame wrapper, its
    // closure and its queue slot, each as the allocator hands it out.
    static std::size_t queuedCommandCost(std::size_t length) { return CHostFrameReader::queuedCommandCost(length); }
    // Whether the frame is a query whose only effect is its answer: the query road (0x0001/0x00,
    // answered by the numbered answer classes), the link check (0x00AB/0x00), the network
    // information (0x00EB/0x00) and the echo (0x9999/0x00). Such a command of a connection that
    // has ended is not run.
    static bool answersOnly(const uint8_t* data, std::size_t length)
    {
        return CHostFrameReader::answersOnly(data, length);
    }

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
    bool takesCommands() const { return m_turns.running(); }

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
    CShareBudget& answersWaiting() { return m_shares.answers(); }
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

    unsigned short port() const { return m_listener.port(); }

    // Any thread: queues work of serial line `line` (a frame it carried) on the host-frame thread,
    // in a queue of the line's own that takes its turn with the host connections. False when the
    // thread does not run (not yet started, or host commands stopped).
    bool postLineTask(unsigned line, std::function<void()> task);
    // Any thread: queues work of a datagram from `address` (network order) on the host-frame
    // thread, in its sender's queue (datagramKey). False when the thread does not run.
    bool postDatagramTask(uint32_t address, std::function<void()> task);
    // The host-frame queue of a datagram's sender: a host of the network shares its address's queue
    // with its TCP connections; a local program's datagrams share one queue per loopback address,
    // whatever port they come from.
    static CHostFrameThread::Key datagramKey(uint32_t address) { return CHostTurns::datagramKey(address); }

private:
    // After a give-back of the answers' shares: held hosts look again, and the allocator trims
    // once answers are few.
    void answersGiven();

    std::shared_ptr<ITcpHostLinks> m_links;
    ITcpHostClock* m_clock;
    CHostConnectionTable m_table;
    CHostLoopMailbox m_mailbox;
    CHostShares m_shares;
    CHostOutput m_output;
    CHostFrameReader m_reader;
    CHostConnectionLife m_life;
    CHostListener m_listener;
    // Last member: stopped (and joined) first, while everything its tasks reach still exists.
    CHostTurns m_turns;
};
