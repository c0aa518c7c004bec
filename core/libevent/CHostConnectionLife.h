#pragma once

#include "core/libevent/CHostLoopMailbox.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct event_base;
struct bufferevent;
struct tagSTcpClientContext;
class CHostConnectionTable;
class CHostFrameReader;
class CHostOutput;
class CHostShares;
class CHostTurns;
class CLogThrottle;
class ITcpHostClock;
class ITcpHostLinks;

// A host connection's life on the event loop, from the accept to its free: its reads (cut into
// frames by the reader), the pause while its commands find no room and the watch on its end
// meanwhile, its idle clock, the writes posted for it, and its close: the notice that it ended
// goes behind its commands on the host-frame thread, and the context is freed on the loop.
class CHostConnectionLife {
public:
    static constexpr unsigned kHeartBeatSeconds = 10;
    static constexpr std::size_t kMaxSingleRead = 16384;

    CHostConnectionLife(ITcpHostLinks& links, ITcpHostClock& clock, CHostConnectionTable& table, CHostShares& shares,
                        CHostTurns& turns, CHostLoopMailbox& mailbox, CHostFrameReader& reader, CHostOutput& output);
    ~CHostConnectionLife();
    CHostConnectionLife(const CHostConnectionLife&) = delete;
    CHostConnectionLife& operator=(const CHostConnectionLife&) = delete;

    // The loop starts (work posted to it is taken from now on) or has ended.
    void open(event_base* base);
    void close() { m_base = nullptr; }
    event_base* base() const { return m_base; }

    // Loop thread: an accepted connection of that peer, its socket in `bev`, is read from now on.
    void accepted(bufferevent* bev, const std::string& ip, uint16_t port);

    // Loop thread: the watches on the ends of paused connections are given up, `most` of them at
    // most, so that their descriptors go to a host waiting to be accepted; how many were.
    std::size_t giveUpCloseWatches(std::size_t most);

    // Bookkeeping; on the loop thread (or where no loop runs).
    // Marks the connection ended and tells the links (once).
    void disable(bufferevent* bev);
    // Takes the connection out and frees it.
    void remove(bufferevent* bev);
    // Frees the connections marked ended.
    void removeInactive();
    // Frees every connection at once (the loop has ended).
    void clear();

    // Any thread: the loop runs every connection's idle check, and the stale-part check of every
    // connection that has one armed, now instead of when their timers are due.
    void fireHeartBeatTimers();

private:
    void onRead(bufferevent* bev, tagSTcpClientContext* context);
    void onEvent(bufferevent* bev, short events, int error, tagSTcpClientContext* context);
    void onHeartBeatTimeout(tagSTcpClientContext* context);
    // Loop thread: work posted by other threads.
    void onPosted();
    void writePosted(const CHostLoopMailbox::SPostedWrite& write);
    void resumeReading(bufferevent* bev, uint64_t generation);
    // Loop thread: reading the connection pauses until its commands find room; its socket's end
    // is still watched, and the kernel keeps little for it meanwhile.
    void pauseReading(tagSTcpClientContext* context);
    // Loop thread: reading goes on; the watch ends and the kernel's buffer is restored.
    void continueReading(tagSTcpClientContext* context);
    // Loop thread: the watched end of a paused connection stirred. A FIN makes it an ending
    // connection (read on to its end); a reset closes it at once.
    void onPausedSocketEvent(tagSTcpClientContext* context);
    // A connection ended: its notice goes behind its frames on the host-frame thread.
    void notifyClosed(const tagSTcpClientContext& context);
    // Loop thread: closes the connections marked inactive on a later pass of
    // the loop (not from inside the callback of one of their own events).
    void sweepSoon();
    void runIdleChecks();
    // Without the table's lock: stops the timers, closes the sockets and frees the contexts.
    void finishRetiring(const std::vector<tagSTcpClientContext*>& retired);

    static void readCallback(bufferevent* bev, void* arg);
    static void eventCallback(bufferevent* bev, short events, void* arg);
    static void staleCheckCallback(int fd, short events, void* arg);
    static void closeWatchCallback(int fd, short events, void* arg);

    ITcpHostLinks& m_links;
    ITcpHostClock& m_clock;
    CHostConnectionTable& m_table;
    CHostShares& m_shares;
    CHostTurns& m_turns;
    CHostLoopMailbox& m_mailbox;
    CHostFrameReader& m_reader;
    CHostOutput& m_output;
    event_base* m_base = nullptr;
    // Paused connections whose end cannot be watched (no descriptor left): one line a minute.
    std::unique_ptr<CLogThrottle> m_closeWatchLog;
};
