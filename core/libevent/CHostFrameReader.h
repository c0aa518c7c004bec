#pragma once

#include "core/interface/SFrameWrapper.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

struct bufferevent;
struct tagSTcpClientContext;
class CHostOutput;
class CHostShares;
class CHostTurns;
class CLogThrottle;
class ITcpHostClock;
class ITcpHostLinks;

// Cuts what a host connection sent into host frames (CHostFrameCutter): heartbeats are answered
// on the loop as they are read, commands are queued on the host-frame thread in their host's turn
// while the queues have room for them. Part of a frame that the host stops sending is dropped as
// stale, on a timer of the connection's own.
class CHostFrameReader {
public:
    // Part of a frame whose connection has brought no further byte for this long
    // is dropped: a host that gave up on a frame must not have its next frame
    // glued to it. The time counts as the socket sees it, not between the loop's
    // reads: bytes that came while the loop was busy elsewhere are not late.
    static constexpr int64_t kStaleDataMs = 1001;
    // Stale parts dropped are said once a minute per host, with the count.
    static constexpr std::chrono::minutes kStaleDropLogInterval{1};

    CHostFrameReader(ITcpHostLinks& links, ITcpHostClock& clock, CHostShares& shares, CHostTurns& turns,
                     CHostOutput& output);
    ~CHostFrameReader();
    CHostFrameReader(const CHostFrameReader&) = delete;
    CHostFrameReader& operator=(const CHostFrameReader&) = delete;

    // Loop thread: cuts what is buffered; true when it consumed anything.
    bool cut(bufferevent* bev, tagSTcpClientContext* context);
    // Loop thread: arms the stale-part check when part of a frame waits for the rest of its bytes,
    // disarms it otherwise.
    void watchPartialFrame(tagSTcpClientContext* context);
    // Loop thread: the stale-part check is due.
    void onStaleCheck(tagSTcpClientContext* context);

    // The memory one queued command of `length` bytes takes: its bytes, its frame wrapper, its
    // closure and its queue slot, each as the allocator hands it out.
    static std::size_t queuedCommandCost(std::size_t length);
    // Whether the frame is a query whose only effect is its answer: the query road (0x0001/0x00,
    // answered by the numbered answer classes), the link check (0x00AB/0x00), the network
    // information (0x00EB/0x00) and the echo (0x9999/0x00). Such a command of a connection that
    // has ended is not run.
    static bool answersOnly(const uint8_t* data, std::size_t length);

private:
    void inputFrame(bufferevent* bev, tagSTcpClientContext* context, const uint8_t* data, std::size_t length);
    // Host-frame thread: runs one command read from a host.
    void runCommand(const std::shared_ptr<SFrameWrapper>& frame);

    ITcpHostLinks& m_links;
    ITcpHostClock& m_clock;
    CHostShares& m_shares;
    CHostTurns& m_turns;
    CHostOutput& m_output;
    // Stale parts dropped: one line a minute per host, with the count.
    std::unique_ptr<CLogThrottle> m_staleDropLog;
    // Buffers dropped for a frame length under 16: one line a minute for each host.
    std::unique_ptr<CLogThrottle> m_shortFrameLog;
};
