#include "core/libevent/CHostConnectionLife.h"

#include "core/libevent/CHostConnectionTable.h"
#include "core/libevent/CHostFrameReader.h"
#include "core/libevent/CHostOutput.h"
#include "core/libevent/CHostShares.h"
#include "core/libevent/CHostTurns.h"
#include "core/libevent/CallbackGuard.h"
#include "core/libevent/ITcpHostLinks.h"
#include "core/libevent/STcpClientContext.h"
#include "runtime/log/CLogThrottle.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spdlog/spdlog.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace {
template <typename Function>
void guarded(const char* name, Function&& function)
{
    libeventGuard::guarded("tcp-lif", name, std::forward<Function>(function));
}

// Bytes the host sent that the connection has not cut into frames: the start of a frame in the
// receive buffer, libevent's input, and what the kernel still holds (while it can say).
std::size_t unreadBytes(const tagSTcpClientContext& context)
{
    std::size_t bytes = context.receiveEnd + evbuffer_get_length(bufferevent_get_input(context.bev));
    int inKernel = 0;
    if (ioctl(bufferevent_getfd(context.bev), FIONREAD, &inKernel) == 0 && inKernel > 0) {
        bytes += static_cast<std::size_t>(inKernel);
    }
    return bytes;
}
}  // namespace

CHostConnectionLife::CHostConnectionLife(ITcpHostLinks& links, ITcpHostClock& clock, CHostConnectionTable& table,
                                         CHostShares& shares, CHostTurns& turns, CHostLoopMailbox& mailbox,
                                         CHostFrameReader& reader, CHostOutput& output)
    : m_links(links),
      m_clock(clock),
      m_table(table),
      m_shares(shares),
      m_turns(turns),
      m_mailbox(mailbox),
      m_reader(reader),
      m_output(output),
      m_closeWatchLog(std::make_unique<CLogThrottle>(CLogThrottle::kPeriodic))
{
}

CHostConnectionLife::~CHostConnectionLife() = default;

void CHostConnectionLife::open(event_base* base)
{
    m_base = base;
    m_mailbox.open(base, [this] { onPosted(); });
}

// ---------------------------------------------------------------------------
// Accept

void CHostConnectionLife::accepted(bufferevent* bev, const std::string& ip, uint16_t port)
{
    auto* context = new tagSTcpClientContext(bev, ip, port, m_base);
    context->life = this;
    context->output = &m_output;
    context->heartBeatTimer->clock = &m_clock;
    context->heartBeatTimer->init(kHeartBeatSeconds, [this](tagSTcpClientContext* c) { onHeartBeatTimeout(c); });
    context->staleTimer = evtimer_new(m_base, staleCheckCallback, context);

    bufferevent_setcb(bev, readCallback, nullptr, eventCallback, context);
    bufferevent_set_max_single_read(bev, kMaxSingleRead);
    bufferevent_enable(bev, EV_WRITE | EV_READ);
    m_table.add(context);
}

void CHostConnectionLife::onHeartBeatTimeout(tagSTcpClientContext* context)
{
    spdlog::info("source:{}, info:{} heartbeat package callBack time_out...", int(context->source.load()),
                 context->toString());
    disable(context->bev);
    // Closed now, not when some later write or connection comes: a host held
    // silent would otherwise keep a dead socket open.
    sweepSoon();
}

// ---------------------------------------------------------------------------
// Read

void CHostConnectionLife::readCallback(bufferevent* bev, void* arg)
{
    auto* context = static_cast<tagSTcpClientContext*>(arg);
    guarded("tcpReadCallBack", [&] { context->life->onRead(bev, context); });
}

void CHostConnectionLife::onRead(bufferevent* bev, tagSTcpClientContext* context)
{
    const auto start = std::chrono::steady_clock::now();
    spdlog::debug("tcp-lif {} {}", "tcpReadCallBack", context->toString());

    // Whether buffered bytes are stale is not judged here: the time since the
    // previous read is the loop's, and a loop held up by a long callback would
    // cut a frame whose second segment came a moment after the first. The
    // stale-part timer judges it, armed below.
    const int64_t now = m_clock.monotonicNs();
    context->heartBeatTimer->restart();

    // libevent calls back once per socket read; whatever did not fit into the
    // receive buffer the first time is taken now, not when the next segment
    // happens to arrive. Each pass either empties libevent's buffer or fills
    // the receive buffer, and a full buffer always holds a whole frame, so
    // the loop ends after a bounded number of passes. A frame that finds no
    // room in the queues stops it: the connection is read no further until
    // there is room, and that frame and the bytes behind it wait where they are.
    evbuffer* input = bufferevent_get_input(bev);
    SHostInputBacklog& backlog = *context->backlog;
    for (;;) {
        do {
            const std::size_t count = bufferevent_read(bev, context->receiveBuffer + context->receiveEnd,
                                                       tagSTcpClientContext::kReceiveBufferSize - context->receiveEnd);
            context->lastReadTime = now;
            if (count != 0) {
                m_links.relay(context->receiveBuffer + context->receiveEnd, count, bev);
            }
            context->receiveEnd += count;
            if (count != 8) {
                spdlog::debug("   ----------   tcp-lif {} received data size {}", "tcpReadCallBack", count);
            }
            const bool consumed = m_reader.cut(bev, context);
            if (count == 0 && !consumed) {
                break;
            }
        } while (context->active && !context->frameWaitsForRoom && evbuffer_get_length(input) != 0);
        if (!context->active || !context->frameWaitsForRoom) {
            break;
        }
        pauseReading(context);
        m_shares.waitForRoom(context->backlog);
        spdlog::debug("tcp-lif {} bytes of commands wait to be handled ({} of all hosts), reading paused, info:{}",
                      backlog.bytes.load(), m_shares.queuedBytes(), context->toString());
        // Whichever of the loop and the host-frame thread sees room after the
        // pause was set takes it back, so the reading resumes once.
        if (!m_shares.hasRoom(backlog) || !backlog.paused.exchange(false)) {
            break;
        }
        continueReading(context);
    }
    // A connection that ended while its bytes were handled (its output
    // passed the bound) is closed now, not when the next host connects.
    if (!context->active) {
        remove(bev);
    } else {
        m_reader.watchPartialFrame(context);
    }

    const auto cost = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    spdlog::debug("tcp-lif {} Exit time cost: {}", "tcpReadCallBack", cost.count());
}

void CHostConnectionLife::staleCheckCallback(int, short, void* arg)
{
    auto* context = static_cast<tagSTcpClientContext*>(arg);
    guarded("tcpReadCallBack", [&] { context->life->m_reader.onStaleCheck(context); });
}

void CHostConnectionLife::resumeReading(bufferevent* bev, uint64_t generation)
{
    tagSTcpClientContext* context = m_table.find(bev, generation);
    if (context == nullptr || !context->active) {
        return;
    }
    // The pause was ours, not the host's: a frame it had half sent is not
    // stale, and its idle clock starts now.
    context->lastReadTime = m_clock.monotonicNs();
    context->heartBeatTimer->restart();
    continueReading(context);
    // What was read before the pause (the frame that found no room, and libevent's buffer) waits
    // for no further byte from the host: a host that sent everything and waits would wait for ever.
    onRead(bev, context);
}

// ---------------------------------------------------------------------------
// The pause, and the watch on a paused connection's end

void CHostConnectionLife::pauseReading(tagSTcpClientContext* context)
{
    bufferevent_disable(context->bev, EV_READ);
    context->backlog->paused = true;
    const int fd = bufferevent_getfd(context->bev);
    // The kernel's receive buffer stays as it was set at accept. Shrunk now, it would take none of
    // the bytes the host still has on their way, and its FIN comes behind them: its close could
    // then not be seen until its reading resumed. Closed sockets are freed at once (below), so
    // what paused sockets hold is bounded by the connections in all times that buffer.
    // An ending connection has nothing more to be watched for: its FIN came behind everything it
    // sent, and a reset after it takes nothing of that away (below).
    if (context->closeWatch != nullptr || context->ending) {
        return;
    }
    // Without a read event nothing tells the loop that the host left, and its queued queries would
    // run for nobody. The end is watched on a duplicate of the socket, edge-triggered: an edge per
    // segment that still arrives, none while nothing changes, and a reset (which a watch for the
    // close alone never sees, and which level-triggered would report on every turn of the loop)
    // once. The connection's own events stay as they are on the descriptor they were made for.
    const int watchFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    struct event* watch =
        watchFd < 0 ? nullptr
                    : event_new(m_base, watchFd, EV_READ | EV_CLOSED | EV_ET | EV_PERSIST, closeWatchCallback, context);
    if (watch == nullptr || event_add(watch, nullptr) != 0) {
        if (watch != nullptr) {
            event_free(watch);
        }
        if (watchFd >= 0) {
            ::close(watchFd);
        }
        m_closeWatchLog->log(spdlog::level::warn,
                             "tcp-lif a paused connection's end is not watched (no descriptor left): its close is "
                             "seen when its reading resumes");
        return;
    }
    context->closeWatchFd = watchFd;
    context->closeWatch = watch;
}

void CHostConnectionLife::continueReading(tagSTcpClientContext* context)
{
    context->stopWatchingClose();
    bufferevent_enable(context->bev, EV_READ);
}

void CHostConnectionLife::closeWatchCallback(int, short, void* arg)
{
    auto* context = static_cast<tagSTcpClientContext*>(arg);
    guarded("tcpCloseWatch", [&] { context->life->onPausedSocketEvent(context); });
}

void CHostConnectionLife::onPausedSocketEvent(tagSTcpClientContext* context)
{
    if (!context->active || context->ending || context->closeWatchFd < 0) {
        return;
    }
    // Bytes still arriving stir the watch too; only a socket past its open state (the host's FIN
    // read: CLOSE_WAIT; a reset: CLOSE) means the host is gone.
    tcp_info info{};
    socklen_t size = sizeof(info);
    if (getsockopt(context->closeWatchFd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
        info.tcpi_state == TCP_ESTABLISHED) {
        return;
    }
    int error = 0;
    socklen_t errorSize = sizeof(error);
    getsockopt(context->closeWatchFd, SOL_SOCKET, SO_ERROR, &error, &errorSize);
    if (error == 0 && info.tcpi_state != TCP_CLOSE) {
        // An orderly end: the FIN came behind everything the host sent, so all of it is here. It is
        // read on at the commands' pace and its commands other than queries run, in order; its
        // queries are not run from now on (nobody reads their answers), and the connection ends
        // when its reading reaches the FIN. What is left is bounded by what the kernel held for it.
        context->ending = true;
        context->backlog->closed = true;
        spdlog::info(
            "tcp-lif {} host closed the connection while its reading was paused: the {} bytes it sent "
            "before are still read, its queries not run",
            context->toString(), unreadBytes(*context));
        // Its descriptor is not needed any more: the reading goes on to the end whatever comes.
        context->giveUpCloseWatch();
        return;
    }
    // A reset: the host is gone and wants nothing more done; what it sent and the connection has not
    // read goes with the connection, now.
    spdlog::info("tcp-lif {} host reset the connection while its reading was paused: {} bytes it sent not read",
                 context->toString(), unreadBytes(*context));
    // Freed with the context, not from inside its own callback.
    event_del(context->closeWatch);
    disable(context->bev);
    sweepSoon();
}

// ---------------------------------------------------------------------------
// Events of the connection, and work posted to the loop

void CHostConnectionLife::eventCallback(bufferevent* bev, short events, void* arg)
{
    // Taken before anything else can set errno.
    const int error = EVUTIL_SOCKET_ERROR();
    auto* context = static_cast<tagSTcpClientContext*>(arg);
    guarded("tcpEventCallBack", [&] { context->life->onEvent(bev, events, error, context); });
}

void CHostConnectionLife::onEvent(bufferevent* bev, short events, int error, tagSTcpClientContext* context)
{
    const std::string text = context != nullptr ? context->toString() : std::string("context null");
    // A host that closes its end, or goes away without a goodbye (a reset: pushes it left unread
    // in its socket, a program killed), ends the connection the ordinary way: one line says it,
    // nothing on the device failed.
    const bool reset = (events & BEV_EVENT_ERROR) && (error == ECONNRESET || error == EPIPE || error == ECONNABORTED);
    if (reset && context != nullptr && context->ending && (events & BEV_EVENT_WRITING) && context->active) {
        // The host closed its end and then its socket: an answer sent to it was refused. What it sent
        // before its close is all in the kernel and still read (the reading ends at its FIN, reset
        // or not); nothing more is sent to it.
        if (!context->answersRefused) {
            context->answersRefused = true;
            spdlog::info(
                "tcp-lif {} {} host of a closed connection refused its answers: no more are sent, what "
                "it sent before its close is still read",
                "tcpEventCallBack", text);
        }
        m_output.releaseOutput(*context);
        return;
    }
    if (!(events & BEV_EVENT_TIMEOUT) && (reset || ((events & BEV_EVENT_EOF) && !(events & BEV_EVENT_ERROR)))) {
        if (reset) {
            spdlog::info("tcp-lif {} {} host reset the connection: {} bytes it sent not read", "tcpEventCallBack", text,
                         context != nullptr ? unreadBytes(*context) : 0);
        } else {
            spdlog::info("tcp-lif {} {} host closed the connection", "tcpEventCallBack", text);
        }
        disable(bev);
        sweepSoon();
        return;
    }
    std::string flags;
    const std::pair<short, const char*> names[] = {
        {BEV_EVENT_EOF, "BEV_EVENT_EOF | "},         {BEV_EVENT_ERROR, "BEV_EVENT_ERROR | "},
        {BEV_EVENT_READING, "BEV_EVENT_READING | "}, {BEV_EVENT_WRITING, "BEV_EVENT_WRITING | "},
        {BEV_EVENT_TIMEOUT, "BEV_EVENT_TIMEOUT | "}, {BEV_EVENT_CONNECTED, "BEV_EVENT_CONNECTED | "},
    };
    for (const auto& [flag, name] : names) {
        if (events & flag) {
            flags += name;
        }
    }
    // Anything else is a fault of the connection that nobody asked for: it ends, at error level.
    spdlog::error("tcp-life {} {}: {} End connection: {}", "tcpEventCallBack", flags, text,
                  (events & BEV_EVENT_ERROR) ? evutil_socket_error_to_string(error) : "no error");
    disable(bev);
    sweepSoon();
}

void CHostConnectionLife::onPosted()
{
    CHostLoopMailbox::SWork work = m_mailbox.take();
    if (work.fireTimers) {
        runIdleChecks();
        // The connections just timed out go before the writes below find them.
        work.sweep = true;
    }
    if (work.sweep) {
        removeInactive();
    }
    for (const auto& [bev, generation] : work.resumes) {
        resumeReading(bev, generation);
    }
    for (const CHostLoopMailbox::SPostedWrite& write : work.writes) {
        guarded("sendDataToHost", [&] { writePosted(write); });
    }
    if (!work.writes.empty()) {
        removeInactive();
    }
}

void CHostConnectionLife::writePosted(const CHostLoopMailbox::SPostedWrite& write)
{
    tagSTcpClientContext* context = m_table.find(write.bev, write.generation);
    if (!write.frame) {
        if (context != nullptr && context->active) {
            if (!write.closeReason.empty()) {
                spdlog::warn("tcp-lif {}: {} bytes wait, connection closed, info:{}", write.closeReason,
                             evbuffer_get_length(bufferevent_get_output(write.bev)), context->toString());
            }
            bufferevent_disable(write.bev, EV_READ);
            disable(write.bev);
        }
        return;
    }
    const SFrameWrapper& frame = *write.frame;
    if (context == nullptr) {
        // The asking connection ended meanwhile; its handle may already belong
        // to another host, which must not get this answer.
        spdlog::debug("tcp-lif sendDataToHost connection {} generation {} gone, len={} dropped",
                      static_cast<void*>(write.bev), write.generation, frame.bufferSize);
        m_shares.answers().give(write.host, frame.bufferSize);
        return;
    }
    if (!context->active) {
        spdlog::debug("STcpClientContext is unable, info:{}", context->toString());
        m_shares.answers().give(write.host, frame.bufferSize);
        remove(write.bev);
        return;
    }
    if (context->answersRefused) {
        // Its host is gone; the connection only reads what it sent before it left. The frame is
        // counted off as written, and what could not be sent is let go at once.
        m_output.writePosted(*context, write);
        m_output.releaseOutput(*context);
        return;
    }
    // The idle clock restarts before the bytes leave: the host may answer at once.
    context->heartBeatTimer->restart();
    m_output.writePosted(*context, write);
}

void CHostConnectionLife::sweepSoon()
{
    m_mailbox.postSweep();
}

void CHostConnectionLife::fireHeartBeatTimers()
{
    m_mailbox.postIdleChecks();
}

void CHostConnectionLife::runIdleChecks()
{
    // A time-out disables its connection, which takes the table's lock: the checks run on a copy.
    // Contexts are freed on this thread only, so they stay valid here.
    for (tagSTcpClientContext* context : m_table.all()) {
        if (context->staleTimer != nullptr && evtimer_pending(context->staleTimer, nullptr)) {
            evtimer_del(context->staleTimer);
            staleCheckCallback(-1, EV_TIMEOUT, context);
        }
        context->heartBeatTimer->fireNow();
    }
}

// ---------------------------------------------------------------------------
// The end of a connection

std::size_t CHostConnectionLife::giveUpCloseWatches(std::size_t most)
{
    std::size_t givenUp = 0;
    for (tagSTcpClientContext* context : m_table.all()) {
        if (givenUp == most) {
            break;
        }
        if (context->closeWatchFd >= 0) {
            context->giveUpCloseWatch();
            ++givenUp;
        }
    }
    return givenUp;
}

void CHostConnectionLife::disable(bufferevent* bev)
{
    // Contexts are freed on this thread only: it stays valid here.
    if (const tagSTcpClientContext* context = m_table.disable(bev)) {
        notifyClosed(*context);
    }
}

void CHostConnectionLife::notifyClosed(const tagSTcpClientContext& context)
{
    // Behind the connection's own commands in its host's queue: the queries among them are not
    // run from now on, and the notice says how many were left.
    context.backlog->closed = true;
    auto notice = [this, backlog = context.backlog, peer = context.toString()] {
        const std::size_t notRun = backlog->queriesNotRun.load();
        if (notRun != 0) {
            spdlog::info("tcp-lif {} queries of a closed connection not run, info:{}", notRun, peer);
        }
        m_links.closed(backlog->bev, backlog->generation);
        // Its queries that were not run are freed only now, after the trim its answers' give-back
        // may have made: a host that left thousands of them behind asks for another.
        if (notRun != 0) {
            m_shares.trimDue();
            m_shares.trimIfDue();
        }
    };
    if (!m_turns.postNotice(context.turnKey, notice)) {
        notice();
    }
}

void CHostConnectionLife::remove(bufferevent* bev)
{
    finishRetiring(m_table.take(bev));
}

void CHostConnectionLife::removeInactive()
{
    finishRetiring(m_table.takeInactive());
}

void CHostConnectionLife::finishRetiring(const std::vector<tagSTcpClientContext*>& retired)
{
    // Outside the table's lock: the links take locks of their own. Nothing
    // outside the loop holds a context (other threads name a connection by
    // handle and generation), so it goes at once.
    for (tagSTcpClientContext* context : retired) {
        context->heartBeatTimer->release();
        if (!context->closeNoticed) {
            context->closeNoticed = true;
            notifyClosed(*context);
        }
        m_output.releaseOutput(*context);
        bufferevent_free(context->bev);
        delete context;
    }
}

void CHostConnectionLife::clear()
{
    for (auto& [bev, context] : m_table.takeAll()) {
        context->backlog->closed = true;
        context->heartBeatTimer->release();
        m_output.releaseOutput(*context);
        bufferevent_free(bev);
        delete context;
    }
}
