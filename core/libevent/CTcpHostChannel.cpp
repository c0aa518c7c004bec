#include "core/libevent/CTcpHostChannel.h"

#include "core/interface/CFrameMemoryCost.h"
#include "core/interface/SAnswerPace.h"
#include "core/libevent/CHostFrameCutter.h"
#include "core/libevent/CallbackGuard.h"
#include "core/libevent/ITcpHostLinks.h"
#include "platform/CPlatformPaths.h"
#include "platform/fd/UniqueFd.h"
#include "runtime/log/CLogThrottle.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spdlog/spdlog.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>

namespace {
class CSystemClock : public ITcpHostClock {
public:
    int32_t wallSeconds() override { return static_cast<int32_t>(std::time(nullptr)); }
    int64_t monotonicNs() override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

std::atomic<uint64_t> g_generationCounter{0};

// Loop thread: the output counts other threads read, after the output buffer changed.
void noteBuffered(tagSTcpClientContext& context, evbuffer* output)
{
    const std::size_t buffered = evbuffer_get_length(output);
    context.bufferedUnpaced = buffered - std::min(buffered, context.pacedBuffered);
    context.bufferedOutput = buffered;
}

// Arms a one-shot timer to fire in `ns` nanoseconds.
void armInNs(event* timer, int64_t ns)
{
    const timeval tv{static_cast<time_t>(ns / 1000000000), static_cast<suseconds_t>(ns % 1000000000 / 1000)};
    evtimer_add(timer, &tv);
}

template <typename Function>
void guarded(const char* name, Function&& function)
{
    libeventGuard::guarded("tcp-lif", name, std::forward<Function>(function));
}

// A copy for other threads; under the client mutex.
SHostConnection connectionOf(const tagSTcpClientContext& context)
{
    SHostConnection connection;
    connection.bev = context.bev;
    connection.generation = context.generation;
    connection.source = context.source;
    connection.active = context.active != 0;
    connection.activeUploadData = context.activeUploadData != 0;
    connection.onlyUploadOtherObject = context.bOnlyUploadOtherOject != 0;
    return connection;
}

void heartBeatTimerFired(evutil_socket_t, short, void* arg)
{
    guarded("heartBeatTimeout", [arg] {
        auto* timer = static_cast<tagCTcpHeartBeatTimer*>(arg);
        // The device itself stopped reading this host: its silence is ours, not its own.
        if (timer->context != nullptr && timer->context->backlog->paused.load()) {
            timer->restart();
            timer->arm(timer->remainingNs());
            return;
        }
        if (timer->expire()) {
            if (timer->callback) {
                timer->callback(timer->context);
            }
            return;
        }
        // Activity since it was armed: it fires again when the interval has passed since the last.
        timer->arm(timer->remainingNs());
    });
}
}  // namespace

ITcpHostClock& ITcpHostClock::system()
{
    static CSystemClock clock;
    return clock;
}

// ---------------------------------------------------------------------------
// tagCTcpHeartBeatTimer

tagCTcpHeartBeatTimer::~tagCTcpHeartBeatTimer()
{
    release();
}

void tagCTcpHeartBeatTimer::release()
{
    if (timer != nullptr) {
        event_free(timer);
        timer = nullptr;
    }
}

void tagCTcpHeartBeatTimer::init(unsigned seconds, Callback cb)
{
    last = clock->monotonicNs();
    spdlog::info("{}: now={}", "init", clock->wallSeconds());
    release();
    callback = std::move(cb);
    timer = evtimer_new(base, heartBeatTimerFired, this);
    interval = seconds;
    arm(remainingNs());
}

void tagCTcpHeartBeatTimer::restart()
{
    last = clock->monotonicNs();
}

int64_t tagCTcpHeartBeatTimer::remainingNs()
{
    const int64_t intervalNs = int64_t(interval) * 1000000000;
    const int64_t elapsed = clock->monotonicNs() - last;
    if (elapsed < 0) {
        // Only a clock that went back (a test's) gets here: count the interval from now.
        last = clock->monotonicNs();
        return intervalNs;
    }
    return std::max<int64_t>(0, intervalNs - elapsed);
}

void tagCTcpHeartBeatTimer::arm(int64_t ns)
{
    if (timer != nullptr) {
        armInNs(timer, ns);
    }
}

bool tagCTcpHeartBeatTimer::expire()
{
    const int64_t idleNs = clock->monotonicNs() - last;
    if (idleNs < int64_t(interval) * 1000000000) {
        return false;
    }
    // The time-out's own line (onHeartBeatTimeout) says it; this one is for tracing.
    spdlog::debug("now={}, last={}", clock->wallSeconds(), clock->wallSeconds() - idleNs / 1000000000);
    return true;
}

// ---------------------------------------------------------------------------
// tagSTcpClientContext

tagSTcpClientContext::tagSTcpClientContext(bufferevent* bev, const std::string& ip, uint16_t port, event_base* base)
    : bev(bev),
      generation(++g_generationCounter),
      ip(ip),
      port(port),
      heartBeatTimer(std::make_unique<tagCTcpHeartBeatTimer>(base, this))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    static_assert(sizeof(address) <= sizeof(peerAddress));
    std::memcpy(peerAddress, &address, sizeof(address));
    hostAddress = address.sin_addr.s_addr;
    loopback = (ntohl(hostAddress) >> 24) == 127;
    turnKey = CHostFrameThread::hostKey(hostAddress, generation);
    backlog = std::make_shared<SHostInputBacklog>(bev, generation);
}

tagSTcpClientContext::~tagSTcpClientContext()
{
    stopWatchingClose();
    if (staleTimer != nullptr) {
        event_free(staleTimer);
    }
}

std::string tagSTcpClientContext::toString() const
{
    return "ip: " + ip + " port: " + std::to_string(port);
}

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
// CTcpHostChannel

CTcpHostChannel::CTcpHostChannel(std::shared_ptr<ITcpHostLinks> links, ITcpHostClock* clock)
    : m_staleDropLog(std::make_unique<CLogThrottle>(kStaleDropLogInterval)),
      m_closeWatchLog(std::make_unique<CLogThrottle>(CLogThrottle::kPeriodic)),
      m_links(std::move(links)),
      m_clock(clock),
      m_acceptPauseLog(std::make_unique<CLogThrottle>(CLogThrottle::kPeriodic)),
      m_limits(SHostLimits::fromEnvironment()),
      m_refusalLog(std::make_unique<CLogThrottle>(kRefusalLogInterval)),
      m_postedDropLog(std::make_unique<CLogThrottle>()),
      m_shortFrameLog(std::make_unique<CLogThrottle>(CLogThrottle::kPeriodic))
{
    m_answers.setOnGive([this] { answersGiven(); });
    m_frameThread.setGate([this](CHostFrameThread::Key host) { return m_answers.admitsMore(host); });
}

void CTcpHostChannel::setLimits(const SHostLimits& limits)
{
    m_limits = limits;
    m_limits.queuedBytesInAll = std::min(m_limits.queuedBytesInAll, SHostLimits::kMaxQueuedBytesInAll);
}

CTcpHostChannel::~CTcpHostChannel()
{
    close();
}

unsigned short CTcpHostChannel::listen(event_base* base, unsigned short port)
{
    m_base = base;
    // A loop that ended dropped the commands still queued without their ends running: what they
    // held is forgotten here, so the hosts of this loop find the whole bound again.
    m_queuedInAll = 0;
    {
        std::lock_guard<std::mutex> lock(m_waitingMutex);
        m_waiting.clear();
    }
    m_roomWanted = false;
    m_frameThread.start();
    {
        std::unique_lock<std::shared_mutex> life(m_postEventLife);
        std::lock_guard<std::mutex> lock(m_postMutex);
        m_postEvent = event_new(base, -1, EV_PERSIST, postedCallback, this);
        event_add(m_postEvent, nullptr);
        m_wakePending = false;
    }
    for (;;) {
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_ANY);
        sin.sin_port = htons(port);
        m_listener = evconnlistener_new_bind(base, listenerCallback, this, LEV_OPT_REUSEABLE | LEV_OPT_CLOSE_ON_FREE,
                                             20, reinterpret_cast<sockaddr*>(&sin), sizeof(sin));
        if (m_listener != nullptr) {
            break;
        }
        ++port;
    }
    // Without an error callback a failed accept is logged by libevent itself, and at the descriptor
    // limit the listener stays readable: the loop would spin on it, a line per turn.
    evconnlistener_set_error_cb(m_listener, listenerErrorCallback);
    m_acceptResume = evtimer_new(base, acceptResumeCallback, this);
    // Port 0 (tests) binds any free port: report the one the system chose.
    sockaddr_in bound{};
    socklen_t size = sizeof(bound);
    if (getsockname(evconnlistener_get_fd(m_listener), reinterpret_cast<sockaddr*>(&bound), &size) == 0) {
        port = ntohs(bound.sin_port);
    }
    m_port = port;
    spdlog::info("tcp-lif host listener on port {}", port);
    return port;
}

void CTcpHostChannel::close()
{
    if (m_listener != nullptr) {
        evconnlistener_free(m_listener);
        m_listener = nullptr;
    }
    if (m_acceptResume != nullptr) {
        event_free(m_acceptResume);
        m_acceptResume = nullptr;
    }
    {
        std::unique_lock<std::shared_mutex> life(m_postEventLife);
        std::lock_guard<std::mutex> lock(m_postMutex);
        if (m_postEvent != nullptr) {
            event_free(m_postEvent);
            m_postEvent = nullptr;
        }
        m_posted.clear();
        m_resumes.clear();
        m_wakePending = false;
    }
    // Commands still queued are dropped like bytes still unread: the loop has ended.
    stopCommands();
    clearTcpClientContext();
    // What the output thread still hands on finds no connection and gives nothing back: a channel
    // that listens again starts with nothing counted.
    m_answers.reset();
    m_base = nullptr;
}

std::size_t CTcpHostChannel::stopCommands()
{
    return m_frameThread.stop();
}

void CTcpHostChannel::listenerCallback(evconnlistener*, int fd, sockaddr* address, int, void* arg)
{
    guarded("tcpServerListenerCallback", [&] { static_cast<CTcpHostChannel*>(arg)->onAccept(fd, address); });
}

void CTcpHostChannel::listenerErrorCallback(evconnlistener*, void* arg)
{
    const int error = EVUTIL_SOCKET_ERROR();
    guarded("tcpServerListenerError", [&] { static_cast<CTcpHostChannel*>(arg)->onAcceptError(error); });
}

void CTcpHostChannel::onAcceptError(int error)
{
    // Out of descriptors (or memory) the waiting connection stays in the backlog and the listener
    // readable: accepting again at once would only fail again. The pause ends by itself; the
    // hosts waiting are taken once descriptors are free.
    if (m_listener != nullptr && m_acceptResume != nullptr) {
        evconnlistener_disable(m_listener);
        const timeval pause{0, static_cast<suseconds_t>(kAcceptPauseMs * 1000)};
        evtimer_add(m_acceptResume, &pause);
    }
    m_acceptPauseLog->log(spdlog::level::err, "tcp-lif Error from accept() call: {}, accepting paused for {} ms",
                          evutil_socket_error_to_string(error), kAcceptPauseMs);
}

void CTcpHostChannel::acceptResumeCallback(int, short, void* arg)
{
    guarded("tcpServerListenerResume", [arg] {
        auto* self = static_cast<CTcpHostChannel*>(arg);
        if (self->m_listener != nullptr) {
            evconnlistener_enable(self->m_listener);
        }
    });
}

void CTcpHostChannel::onAccept(int fd, const void* address)
{
    // The socket is ours until the bufferevent takes it: a refused one closes here.
    UniqueFd socket(fd);
    removeTcpClientContextNoExist();

    const auto* sin = static_cast<const sockaddr_in*>(address);
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sin->sin_addr, ip, sizeof(ip));
    const uint16_t port = ntohs(sin->sin_port);
    if (!admits(ip, sin->sin_addr.s_addr, (ntohl(sin->sin_addr.s_addr) >> 24) == 127)) {
        return;
    }
    spdlog::info("tcp-lif {} ip {} port {}", "tcpServerListenerCallback", ip, port);

    int receiveBuffer = kSocketReceiveBuffer;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    int noDelay = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));

    // No locking option: only the loop thread ever touches the connection.
    bufferevent* bev = bufferevent_socket_new(m_base, socket.get(), BEV_OPT_CLOSE_ON_FREE);
    if (bev == nullptr) {
        spdlog::error("Error constructing bufferevent!");
        socket.reset();
        event_base_loopbreak(m_base);
        return;
    }
    static_cast<void>(socket.release());

    auto* context = new tagSTcpClientContext(bev, ip, port, m_base);
    context->channel = this;
    context->heartBeatTimer->clock = m_clock;
    context->heartBeatTimer->init(kHeartBeatSeconds, [this](tagSTcpClientContext* c) { onHeartBeatTimeout(c); });
    context->staleTimer = evtimer_new(m_base, staleCheckCallback, context);

    bufferevent_setcb(bev, readCallback, nullptr, eventCallback, context);
    bufferevent_set_max_single_read(bev, kMaxSingleRead);
    bufferevent_enable(bev, EV_WRITE | EV_READ);
    addTcpClientContext(context);
}

bool CTcpHostChannel::admits(const std::string& ip, uint32_t address, bool loopback)
{
    std::size_t inAll = 0;
    std::size_t fromHost = 0;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        inAll = m_clients.size();
        if (!loopback) {
            const auto it = m_hostConnections.find(address);
            fromHost = it == m_hostConnections.end() ? 0 : it->second;
        }
    }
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

void CTcpHostChannel::onHeartBeatTimeout(tagSTcpClientContext* context)
{
    spdlog::info("source:{}, info:{} heartbeat package callBack time_out...", int(context->source.load()),
                 context->toString());
    disableTcpClientContext(context->bev);
    // Closed now, not when some later write or connection comes: a host held
    // silent would otherwise keep a dead socket open.
    sweepSoon();
}

void CTcpHostChannel::readCallback(bufferevent* bev, void* arg)
{
    auto* context = static_cast<tagSTcpClientContext*>(arg);
    guarded("tcpReadCallBack", [&] { context->channel->onRead(bev, context); });
}

void CTcpHostChannel::onRead(bufferevent* bev, tagSTcpClientContext* context)
{
    const auto start = std::chrono::steady_clock::now();
    spdlog::debug("tcp-lif {} {}", "tcpReadCallBack", context->toString());

    // Whether buffered bytes are stale is not judged here: the time since the
    // previous read is the loop's, and a loop held up by a long callback would
    // cut a frame whose second segment came a moment after the first. The
    // stale-part timer judges it, armed below.
    const int64_t now = m_clock->monotonicNs();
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
                m_links->relay(context->receiveBuffer + context->receiveEnd, count, bev);
            }
            context->receiveEnd += count;
            if (count != 8) {
                spdlog::debug("   ----------   tcp-lif {} received data size {}", "tcpReadCallBack", count);
            }
            const bool consumed = frameReceiveBuffer(bev, context);
            if (count == 0 && !consumed) {
                break;
            }
        } while (context->active && !context->frameWaitsForRoom && evbuffer_get_length(input) != 0);
        if (!context->active || !context->frameWaitsForRoom) {
            break;
        }
        pauseReading(context);
        waitForRoom(context->backlog);
        spdlog::debug("tcp-lif {} bytes of commands wait to be handled ({} of all hosts), reading paused, info:{}",
                      backlog.bytes.load(), m_queuedInAll.load(), context->toString());
        // Whichever of the loop and the host-frame thread sees room after the
        // pause was set takes it back, so the reading resumes once.
        if (!hasRoom(backlog) || !backlog.paused.exchange(false)) {
            break;
        }
        continueReading(context);
    }
    // A connection that ended while its bytes were handled (its output
    // passed the bound) is closed now, not when the next host connects.
    if (!context->active) {
        removeTcpClientContext(bev);
    } else {
        watchPartialFrame(context);
    }

    const auto cost = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    spdlog::debug("tcp-lif {} Exit time cost: {}", "tcpReadCallBack", cost.count());
}

void CTcpHostChannel::watchPartialFrame(tagSTcpClientContext* context)
{
    if (context->staleTimer == nullptr) {
        return;
    }
    // A whole frame waiting for room in the queues is not waiting for the host.
    if (context->receiveEnd != 0 && !context->frameWaitsForRoom) {
        armInNs(context->staleTimer, kStaleDataMs * 1000000);
    } else {
        evtimer_del(context->staleTimer);
    }
}

void CTcpHostChannel::staleCheckCallback(int, short, void* arg)
{
    auto* context = static_cast<tagSTcpClientContext*>(arg);
    guarded("tcpReadCallBack", [&] { context->channel->onStaleCheck(context); });
}

void CTcpHostChannel::onStaleCheck(tagSTcpClientContext* context)
{
    if (!context->active || context->receiveEnd == 0 || context->frameWaitsForRoom || context->backlog->paused) {
        return;
    }
    const int64_t staleNs = kStaleDataMs * 1000000;
    const int64_t quietNs = m_clock->monotonicNs() - context->lastReadTime;
    if (quietNs < staleNs) {
        // Read since it was armed (or armed from the loop's cached time, a little early): it
        // fires again once the part has been quiet for the whole time.
        armInNs(context->staleTimer, std::clamp<int64_t>(staleNs - quietNs, 0, staleNs));
        return;
    }
    // Bytes already here came while the loop was busy: the host is not late,
    // the loop is. The read that takes them frames them behind the part, and
    // arms the check again if part of a frame is still left.
    bufferevent* bev = context->bev;
    int inSocket = 0;
    if (evbuffer_get_length(bufferevent_get_input(bev)) != 0 ||
        (ioctl(bufferevent_getfd(bev), FIONREAD, &inSocket) == 0 && inSocket > 0)) {
        return;
    }
    context->receiveEnd = 0;
    // A host that gives up on frames does so again and again: one line a minute per host says it.
    // A local program is a host of its own per connection, as for its turn.
    m_staleDropLog->write(context->loopback ? context->toString() : context->ip, spdlog::level::info,
                          fmt::format("tcp-lif part of a frame dropped, no byte for {} ms, info:{}", quietNs / 1000000,
                                      context->toString()));
}

bool CTcpHostChannel::frameReceiveBuffer(bufferevent* bev, tagSTcpClientContext* context)
{
    std::size_t consumed = 0;
    context->frameWaitsForRoom = false;
    while (context->active && consumed < context->receiveEnd) {
        const uint8_t* data = context->receiveBuffer + consumed;
        const std::size_t size = context->receiveEnd - consumed;
        const auto step = CHostFrameCutter::next(data, size);
        if (step.action == CHostFrameCutter::EAction::Wait) {
            break;
        }
        // Heartbeats are answered whatever waits; a command only when the queues have room for it.
        if (step.action == CHostFrameCutter::EAction::Frame && !hasRoom(*context->backlog)) {
            context->frameWaitsForRoom = true;
            break;
        }
        if (step.action == CHostFrameCutter::EAction::DropAll) {
            const std::size_t declared = std::size_t(data[3]) | (std::size_t(data[4]) << 8);
            m_shortFrameLog->write(std::to_string(context->turnKey), spdlog::level::info,
                                   fmt::format("tcp frame length {} under 16: {} bytes dropped, info:{}", declared,
                                               context->receiveEnd, context->toString()));
            consumed = context->receiveEnd;
            break;
        }
        if (step.action == CHostFrameCutter::EAction::Heartbeat) {
            spdlog::debug("{} heartbeat enter", "tcpReadCallBack");
            writeToHost(bev, context, CHostFrameCutter::kHeartbeatReply, sizeof(CHostFrameCutter::kHeartbeatReply));
            spdlog::debug("{} heartbeat exit", "tcpReadCallBack");
        } else if (step.action == CHostFrameCutter::EAction::Frame) {
            inputFrame(bev, context, data, step.length);
        }
        consumed += step.length;
    }
    if (consumed != 0) {
        std::memmove(context->receiveBuffer, context->receiveBuffer + consumed, context->receiveEnd - consumed);
        context->receiveEnd -= consumed;
    }
    return consumed != 0;
}

int CTcpHostChannel::writeToHost(bufferevent* bev, tagSTcpClientContext* context, const uint8_t* data,
                                 std::size_t length, bool paced)
{
    evbuffer* output = bufferevent_get_output(bev);
    // A host that stops reading would otherwise make every answer and push
    // for it wait in memory without end: past the bound the connection ends.
    // The pieces of a paced answer are left out: a slow host that still reads
    // gets its whole answer, and its producer gives up on one that reads nothing.
    const std::size_t waiting = evbuffer_get_length(output);
    const std::size_t unpaced = waiting - std::min(waiting, context->pacedBuffered);
    if (!paced && unpaced + length > kMaxWaitingOutput) {
        if (context->active) {
            spdlog::warn("tcp-lif host reads nothing: {} bytes wait, connection closed, info:{}", waiting,
                         context->toString());
            // Nothing more is read from it either: its requests would only
            // cost the loop time that other hosts wait for.
            bufferevent_disable(bev, EV_READ);
            disableTcpClientContext(bev);
        }
        return -1;
    }
    // Straight to the socket when nothing waits before these bytes: a short
    // answer then costs one send, not arming the write event, a loop pass and
    // disarming it again. What the socket does not take now, or any error,
    // goes through the buffer, whose write event sends the rest or reports
    // the error to the event callback.
    if (length != 0 && waiting == 0) {
        const ssize_t sent = ::send(bufferevent_getfd(bev), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            length -= static_cast<std::size_t>(sent);
        }
        if (length == 0) {
            return 0;
        }
    }
    if (!context->outputWatched) {
        evbuffer_add_cb(output, outputBufferChanged, context);
        context->outputWatched = true;
    }
    // The run is recorded before the bytes go in: the buffer may drain them at once.
    auto& runs = context->outputRuns;
    if (!runs.empty() && runs.back().first == paced) {
        runs.back().second += length;
    } else {
        runs.emplace_back(paced, length);
    }
    if (paced) {
        context->pacedBuffered += length;
    }
    m_answers.take(context->turnKey, length);
    const int ret = bufferevent_write(bev, data, length);
    if (ret != 0) {
        runs.back().second -= std::min(runs.back().second, length);
        if (paced) {
            context->pacedBuffered -= std::min(context->pacedBuffered, length);
        }
        m_answers.give(context->turnKey, length);
    }
    noteBuffered(*context, output);
    return ret;
}

void CTcpHostChannel::outputBufferChanged(evbuffer* buffer, const evbuffer_cb_info* info, void* arg)
{
    auto* context = static_cast<tagSTcpClientContext*>(arg);
    // Bytes leave the buffer in the order they came: the oldest runs give them back.
    std::size_t drained = info->n_deleted;
    auto& runs = context->outputRuns;
    while (drained != 0 && !runs.empty()) {
        const std::size_t taken = std::min(drained, runs.front().second);
        if (runs.front().first) {
            context->pacedBuffered -= std::min(context->pacedBuffered, taken);
        }
        runs.front().second -= taken;
        drained -= taken;
        if (runs.front().second == 0) {
            runs.pop_front();
        }
    }
    noteBuffered(*context, buffer);
    if (info->n_deleted != 0) {
        context->channel->m_answers.give(context->turnKey, info->n_deleted);
    }
}

void CTcpHostChannel::inputFrame(bufferevent* bev, tagSTcpClientContext* context, const uint8_t* data,
                                 std::size_t length)
{
    spdlog::debug("{} tcpPacking enter", "tcpReadCallBack");
    spdlog::debug("H2AA2H -> high:0x{:02x} low:0x{:02x} sub:0x{:02x} len:{}", data[1], data[0], data[2], length);
    spdlog::debug("tcpPacking bufferSize: {}", length);
    std::shared_ptr<SFrameWrapper> frame;
    const bool query = answersOnly(data, length);
    try {
        m_links->mirror(data, length);
        frame = std::make_shared<SFrameWrapper>();
        frame->channelType = FrameChannelType_HTA_LAN;
        frame->interface.bev = bev;
        frame->interface.generation = context->generation;
        // Decided at accept: the handlers never look at the connection itself.
        std::memcpy(frame->interface.peerAddress, context->peerAddress, sizeof(context->peerAddress));
        frame->setData(data, length);
    } catch (const std::exception& error) {
        spdlog::error("tcp-lif frame from {} not taken: {}", context->toString(), error.what());
        return;
    }
    std::shared_ptr<SHostInputBacklog> backlog = context->backlog;
    const std::size_t cost = queuedCommandCost(length);
    backlog->bytes += cost;
    m_queuedInAll += cost;
    // The closure holds what the command needs and no more: it is part of what a queued command costs.
    const bool queued = m_frameThread.post(context->turnKey, [this, frame, backlog, cost, query] {
        if (query && backlog->closed.load()) {
            ++backlog->queriesNotRun;
        } else {
            runCommand(frame);
        }
        commandDone(backlog, cost);
    });
    if (!queued) {
        // The commands were stopped (the service is ending): like bytes still unread.
        backlog->bytes -= cost;
        m_queuedInAll -= cost;
    }
}

void CTcpHostChannel::runCommand(const std::shared_ptr<SFrameWrapper>& frame)
{
    // A handler that throws costs its own command only: the frames behind it
    // are still handled and the connection stays open.
    const uint8_t* bytes = frame->data.get();
    auto peer = [&frame] {
        sockaddr_in address{};
        std::memcpy(&address, frame->interface.peerAddress, sizeof(address));
        char ip[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address.sin_addr, ip, sizeof(ip));
        return "ip: " + std::string(ip) + " port: " + std::to_string(ntohs(address.sin_port));
    };
    try {
        m_links->input(frame);
    } catch (const std::exception& error) {
        spdlog::error("tcp-lif CHostToArmFrame{:02x}{:02x}{:02x} from {} failed: {}", bytes[1], bytes[0], bytes[2],
                      peer(), error.what());
    } catch (...) {
        spdlog::error("tcp-lif CHostToArmFrame{:02x}{:02x}{:02x} from {} failed: unknown exception", bytes[1], bytes[0],
                      bytes[2], peer());
    }
}

std::size_t CTcpHostChannel::queuedCommandCost(std::size_t length)
{
    // The queued closure: the channel, the frame and the backlog (shared pointers), the cost and the kind.
    constexpr std::size_t kClosure =
        sizeof(void*) + 2 * sizeof(std::shared_ptr<void>) + sizeof(std::size_t) + sizeof(std::size_t);
    return CFrameMemoryCost::frame(length) + CFrameMemoryCost::block(kClosure) + CHostFrameThread::kTaskSlotBytes;
}

bool CTcpHostChannel::answersOnly(const uint8_t* data, std::size_t length)
{
    if (data == nullptr || length < 3) {
        return false;
    }
    const auto command = static_cast<uint16_t>(data[0] | (data[1] << 8));
    if (data[2] != 0x00) {
        return false;
    }
    switch (command) {
        case 0x0001:               // the query: its answer classes only read the model
        case 0x00AB:               // the link check: asks the FPGA how the link is, answers the host
        case 0x00EB:               // the network information
        case 0x9999: return true;  // the echo
        default: return false;
    }
}

bool CTcpHostChannel::hasRoom(const SHostInputBacklog& backlog) const
{
    return backlog.bytes.load() <= m_limits.queuedBytesPerConnection &&
           m_queuedInAll.load() <= m_limits.queuedBytesInAll;
}

void CTcpHostChannel::commandDone(const std::shared_ptr<SHostInputBacklog>& backlog, std::size_t cost)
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

bool CTcpHostChannel::resumeIfRoom(SHostInputBacklog& backlog)
{
    if (hasRoom(backlog) && backlog.paused.exchange(false)) {
        postResume(backlog.bev, backlog.generation);
        return true;
    }
    return false;
}

void CTcpHostChannel::waitForRoom(const std::shared_ptr<SHostInputBacklog>& backlog)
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

void CTcpHostChannel::resumeWaiting()
{
    for (;;) {
        std::vector<std::shared_ptr<SHostInputBacklog>> waiting;
        {
            std::lock_guard<std::mutex> lock(m_waitingMutex);
            for (auto it = m_waiting.begin(); it != m_waiting.end();) {
                std::shared_ptr<SHostInputBacklog> backlog = it->second.lock();
                if (!backlog || !backlog->paused.load() || backlog->closed.load()) {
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

void CTcpHostChannel::eventCallback(bufferevent* bev, short events, void* arg)
{
    // Taken before anything else can set errno.
    const int error = EVUTIL_SOCKET_ERROR();
    auto* context = static_cast<tagSTcpClientContext*>(arg);
    guarded("tcpEventCallBack", [&] { context->channel->onEvent(bev, events, error, context); });
}

void CTcpHostChannel::onEvent(bufferevent* bev, short events, int error, tagSTcpClientContext* context)
{
    const std::string text = context != nullptr ? context->toString() : std::string("context null");
    // A host that closes its end, or goes away without a goodbye (a reset: pushes it left unread
    // in its socket, a program killed), ends the connection the ordinary way: one line says it,
    // nothing on the device failed.
    const bool reset = (events & BEV_EVENT_ERROR) && (error == ECONNRESET || error == EPIPE || error == ECONNABORTED);
    if (!(events & BEV_EVENT_TIMEOUT) && (reset || ((events & BEV_EVENT_EOF) && !(events & BEV_EVENT_ERROR)))) {
        spdlog::info("tcp-lif {} {} host {} the connection", "tcpEventCallBack", text, reset ? "reset" : "closed");
        disableTcpClientContext(bev);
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
    disableTcpClientContext(bev);
    sweepSoon();
}

// ---------------------------------------------------------------------------
// Sending

void CTcpHostChannel::send(const std::shared_ptr<SFrameWrapper>& frame)
{
    spdlog::debug("tcp-lif sendDataToHost tcp to send: len={}", frame->bufferSize);
    bufferevent* bev = frame->interface.bev;
    const uint64_t generation = frame->interface.generation;
    const bool paced = pacedAnswerOf(frame) != nullptr;
    bool active = false;
    bool unpaced = false;
    bool refused = false;
    bool closeNeeded = false;
    CShareBudget::Key host = 0;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        tagSTcpClientContext* context = findLocked(bev, generation);
        if (context == nullptr) {
            bev = nullptr;
        } else {
            host = context->turnKey;
            active = context->active.load() != 0;
            // Checked here, not only when the loop takes the write: a loop slower than the
            // answers' producer would otherwise let them pile up in the posted queue unbounded.
            if (active && !paced) {
                refused = !admitsOutputLocked(*context, 0, frame->bufferSize, closeNeeded);
                unpaced = !refused;
            }
            if (unpaced) {
                context->postedUnpaced += frame->bufferSize;
            }
            // Counted before it is posted: a paced answer never misses bytes between the output
            // thread and the loop.
            if (!refused) {
                context->postedOutput += frame->bufferSize;
                m_answers.take(host, frame->bufferSize);
            }
        }
    }
    if (closeNeeded) {
        refuseOutput(bev, generation);
    }
    if (bev != nullptr && !refused) {
        closeHostOverBound(host);
    }
    if (refused) {
        spdlog::debug("tcp-lif sendDataToHost host reads nothing, len={} dropped", frame->bufferSize);
        return;
    }
    if (bev == nullptr) {
        // A push or answer still on its way when its host closed: nobody is left to tell.
        spdlog::debug("tcp-life sendDataToHost interfaceInfo not valid, bev={}: {}",
                      static_cast<void*>(frame->interface.bev), frame->toString());
        return;
    }
    if (active) {
        m_links->mirror(frame->data.get(), frame->bufferSize);
    }
    bool queued = false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_postMutex);
        if (m_postEvent == nullptr) {
            spdlog::warn("tcp-lif sendDataToHost no event loop, len={} dropped", frame->bufferSize);
        } else if (m_posted.size() >= kPostedWriteLimit) {
            uint64_t heldBack = 0;
            if (m_postedDropLog->admit(CLogThrottle::Clock::now(), heldBack)) {
                const std::string text =
                    fmt::format("tcp-lif sendDataToHost {} writes wait for the loop, len={} dropped", m_posted.size(),
                                frame->bufferSize);
                spdlog::error("{}", CLogThrottle::withCount(text, heldBack));
            }
        } else {
            m_posted.push_back({bev, generation, frame, {}, host});
            queued = true;
            wake = wakeNeededLocked();
        }
    }
    if (queued) {
        if (wake) {
            wakeLoop();
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        if (tagSTcpClientContext* context = findLocked(bev, generation)) {
            context->postedOutput -= std::min<std::size_t>(context->postedOutput, frame->bufferSize);
            if (unpaced) {
                context->postedUnpaced -= std::min<std::size_t>(context->postedUnpaced, frame->bufferSize);
            }
        }
    }
    m_answers.give(host, frame->bufferSize);
}

bool CTcpHostChannel::admitsOutput(bufferevent* bev, uint64_t generation, std::size_t ahead, std::size_t length,
                                   CShareBudget::Key* host)
{
    bool admitted = false;
    bool closeNeeded = false;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        if (tagSTcpClientContext* context = findLocked(bev, generation)) {
            admitted = admitsOutputLocked(*context, ahead, length, closeNeeded);
            if (host != nullptr) {
                *host = context->turnKey;
            }
        }
    }
    if (closeNeeded) {
        refuseOutput(bev, generation);
    }
    return admitted;
}

bool CTcpHostChannel::admitsOutputLocked(tagSTcpClientContext& context, std::size_t ahead, std::size_t length,
                                         bool& closeNeeded)
{
    if (!context.active || context.outputRefused) {
        return false;
    }
    const std::size_t waiting = context.postedUnpaced.load() + context.bufferedUnpaced.load() + ahead;
    if (waiting + length <= kMaxWaitingOutput) {
        return true;
    }
    closeNeeded = !context.outputRefused.exchange(true);
    return false;
}

void CTcpHostChannel::refuseOutput(bufferevent* bev, uint64_t generation)
{
    // The loop says so in the same words as when its own write passes the bound, and only once.
    closeConnection(bev, generation, "host reads nothing");
}

void CTcpHostChannel::closeHostOverBound(CShareBudget::Key host)
{
    std::optional<CShareBudget::Key> reader;
    if (m_answers.held(host) > 2 * m_answers.sharePerHost()) {
        reader = host;
    } else if (m_answers.heldInAll() > 2 * m_answers.totalLimit()) {
        if (const auto largest = m_answers.largestHolder()) {
            reader = largest->first;
        }
    }
    if (!reader) {
        return;
    }
    std::vector<std::pair<bufferevent*, uint64_t>> closing;
    std::string peer;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        for (const auto& [bev, context] : m_clients) {
            if (context->turnKey == *reader && context->active &&
                context->postedOutput.load() + context->bufferedOutput.load() != 0 &&
                !context->outputRefused.exchange(true)) {
                closing.emplace_back(bev, context->generation);
                peer = context->ip;
            }
        }
    }
    if (closing.empty()) {
        return;
    }
    // One line for the host, however many of its connections end with it.
    spdlog::warn("tcp-lif host {} reads nothing: {} bytes of answers wait ({} of all hosts), {} connections closed",
                 peer, m_answers.held(*reader), m_answers.heldInAll(), closing.size());
    for (const auto& [bev, generation] : closing) {
        closeConnection(bev, generation, {});
    }
}

void CTcpHostChannel::releaseOutput(tagSTcpClientContext& context)
{
    evbuffer* output = bufferevent_get_output(context.bev);
    if (context.outputWatched) {
        evbuffer_remove_cb(output, outputBufferChanged, &context);
        context.outputWatched = false;
    }
    // Freed now, not when libevent finalizes the connection on a later pass: the trim that the give
    // may bring finds the pages free.
    const std::size_t buffered = evbuffer_get_length(output);
    evbuffer_drain(output, buffered);
    if (buffered + context.postedOutput.load() >= kTrimAfterBytes) {
        m_trimDue = true;
    }
    m_answers.give(context.turnKey, buffered);
}

void CTcpHostChannel::answersGiven()
{
    m_frameThread.reviewWaiting();
    trimIfDue();
}

void CTcpHostChannel::trimIfDue()
{
    // Answers are made on the host-frame thread and the pool, and freed here: the arenas they came
    // from keep the pages unless told otherwise, and a host that left thousands of answers behind
    // would leave the process that much larger.
    if (m_trimDue.load() && m_answers.heldInAll() < kTrimAfterBytes && m_trimDue.exchange(false)) {
        malloc_trim(0);
    }
}

std::optional<std::size_t> CTcpHostChannel::waitingOutput(bufferevent* bev, uint64_t generation)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    const tagSTcpClientContext* context = findLocked(bev, generation);
    if (context == nullptr || !context->active) {
        return std::nullopt;
    }
    return context->postedOutput.load() + context->bufferedOutput.load();
}

void CTcpHostChannel::closeConnection(bufferevent* bev, uint64_t generation, const std::string& reason)
{
    postToLoop([&] { m_posted.push_back({bev, generation, nullptr, reason, 0}); });
}

bool CTcpHostChannel::wakeNeededLocked()
{
    return !std::exchange(m_wakePending, true);
}

void CTcpHostChannel::wakeLoop()
{
    // Outside the post mutex: the activation may wait for the event base's lock, and the loop
    // takes the post mutex to empty the queue; a sender waiting for the one must never hold the other.
    std::shared_lock<std::shared_mutex> life(m_postEventLife);
    if (m_postEvent != nullptr) {
        event_active(m_postEvent, EV_READ, 0);
    }
}

void CTcpHostChannel::postedCallback(int, short, void* arg)
{
    guarded("sendDataToHost", [arg] { static_cast<CTcpHostChannel*>(arg)->onPosted(); });
}

void CTcpHostChannel::onPosted()
{
    std::deque<SPostedWrite> posted;
    std::vector<std::pair<bufferevent*, uint64_t>> resumes;
    bool fireTimers = false;
    bool sweep = false;
    {
        std::lock_guard<std::mutex> lock(m_postMutex);
        posted.swap(m_posted);
        resumes.swap(m_resumes);
        std::swap(fireTimers, m_fireTimers);
        std::swap(sweep, m_sweep);
        // What is posted from now on wakes the loop again.
        m_wakePending = false;
    }
    if (fireTimers) {
        runIdleChecks();
        // The connections just timed out go before the writes below find them.
        sweep = true;
    }
    if (sweep) {
        removeTcpClientContextNoExist();
    }
    for (const auto& [bev, generation] : resumes) {
        resumeReading(bev, generation);
    }
    for (const SPostedWrite& write : posted) {
        guarded("sendDataToHost", [&] { writePosted(write); });
    }
    if (!posted.empty()) {
        removeTcpClientContextNoExist();
    }
}

void CTcpHostChannel::postResume(bufferevent* bev, uint64_t generation)
{
    postToLoop([&] { m_resumes.emplace_back(bev, generation); });
}

void CTcpHostChannel::resumeReading(bufferevent* bev, uint64_t generation)
{
    tagSTcpClientContext* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        context = findLocked(bev, generation);
    }
    if (context == nullptr || !context->active) {
        return;
    }
    // The pause was ours, not the host's: a frame it had half sent is not
    // stale, and its idle clock starts now.
    context->lastReadTime = m_clock->monotonicNs();
    context->heartBeatTimer->restart();
    continueReading(context);
    // What was read before the pause (the frame that found no room, and libevent's buffer) waits
    // for no further byte from the host: a host that sent everything and waits would wait for ever.
    onRead(bev, context);
}

void CTcpHostChannel::pauseReading(tagSTcpClientContext* context)
{
    bufferevent_disable(context->bev, EV_READ);
    context->backlog->paused = true;
    const int fd = bufferevent_getfd(context->bev);
    // The kernel's receive buffer stays as it was set at accept. Shrunk now, it would take none of
    // the bytes the host still has on their way, and its FIN comes behind them: its close could
    // then not be seen until its reading resumed. Closed sockets are freed at once (below), so
    // what paused sockets hold is bounded by the connections in all times that buffer.
    if (context->closeWatch != nullptr) {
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

void CTcpHostChannel::continueReading(tagSTcpClientContext* context)
{
    context->stopWatchingClose();
    bufferevent_enable(context->bev, EV_READ);
}

void tagSTcpClientContext::stopWatchingClose()
{
    if (closeWatch != nullptr) {
        event_free(closeWatch);
        closeWatch = nullptr;
    }
    if (closeWatchFd >= 0) {
        ::close(closeWatchFd);
        closeWatchFd = -1;
    }
}

void CTcpHostChannel::closeWatchCallback(int, short, void* arg)
{
    auto* context = static_cast<tagSTcpClientContext*>(arg);
    guarded("tcpCloseWatch", [&] { context->channel->onPausedSocketEvent(context); });
}

void CTcpHostChannel::onPausedSocketEvent(tagSTcpClientContext* context)
{
    if (!context->active || context->closeWatchFd < 0) {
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
    spdlog::info("tcp-lif {} host {} while its reading was paused", context->toString(),
                 error != 0 ? "reset the connection" : "closed the connection");
    // Freed with the context, not from inside its own callback.
    event_del(context->closeWatch);
    disableTcpClientContext(context->bev);
    sweepSoon();
}

void CTcpHostChannel::notifyClosed(const tagSTcpClientContext& context)
{
    // Behind the connection's own commands in its host's queue: the queries among them are not
    // run from now on, and the notice says how many were left.
    context.backlog->closed = true;
    auto notice = [this, backlog = context.backlog, peer = context.toString()] {
        const std::size_t notRun = backlog->queriesNotRun.load();
        if (notRun != 0) {
            spdlog::info("tcp-lif {} queries of a closed connection not run, info:{}", notRun, peer);
        }
        m_links->closed(backlog->bev, backlog->generation);
        // Its queries that were not run are freed only now, after the trim its answers' give-back
        // may have made: a host that left thousands of them behind asks for another.
        if (notRun != 0) {
            m_trimDue = true;
            trimIfDue();
        }
    };
    if (!m_frameThread.post(context.turnKey, notice, CHostFrameThread::EKind::Notice)) {
        notice();
    }
}

void CTcpHostChannel::sweepSoon()
{
    postToLoop([this] { m_sweep = true; });
}

void CTcpHostChannel::runIdleChecks()
{
    std::vector<tagSTcpClientContext*> contexts;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        for (const auto& [bev, context] : m_clients) {
            contexts.push_back(context);
        }
    }
    // Outside the mutex: a time-out disables its connection, which takes it.
    // Contexts are freed on this thread only, so they stay valid here.
    for (tagSTcpClientContext* context : contexts) {
        if (context->staleTimer != nullptr && evtimer_pending(context->staleTimer, nullptr)) {
            evtimer_del(context->staleTimer);
            staleCheckCallback(-1, EV_TIMEOUT, context);
        }
        tagCTcpHeartBeatTimer& timer = *context->heartBeatTimer;
        if (timer.timer != nullptr) {
            // As if it had fired: a one-shot timer is disarmed.
            evtimer_del(timer.timer);
            heartBeatTimerFired(-1, EV_TIMEOUT, &timer);
        }
    }
}

void CTcpHostChannel::writePosted(const SPostedWrite& write)
{
    tagSTcpClientContext* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        context = findLocked(write.bev, write.generation);
    }
    if (!write.frame) {
        if (context != nullptr && context->active) {
            if (!write.closeReason.empty()) {
                spdlog::warn("tcp-lif {}: {} bytes wait, connection closed, info:{}", write.closeReason,
                             evbuffer_get_length(bufferevent_get_output(write.bev)), context->toString());
            }
            bufferevent_disable(write.bev, EV_READ);
            disableTcpClientContext(write.bev);
        }
        return;
    }
    const SFrameWrapper& frame = *write.frame;
    if (context == nullptr) {
        // The asking connection ended meanwhile; its handle may already belong
        // to another host, which must not get this answer.
        spdlog::debug("tcp-lif sendDataToHost connection {} generation {} gone, len={} dropped",
                      static_cast<void*>(write.bev), write.generation, frame.bufferSize);
        m_answers.give(write.host, frame.bufferSize);
        return;
    }
    if (!context->active) {
        spdlog::debug("STcpClientContext is unable, info:{}", context->toString());
        m_answers.give(write.host, frame.bufferSize);
        removeTcpClientContext(write.bev);
        return;
    }
    // The idle clock restarts before the bytes leave: the host may answer at once.
    context->heartBeatTimer->restart();
    const bool paced = pacedAnswerOf(write.frame) != nullptr;
    const int ret = writeToHost(write.bev, context, frame.data.get(), frame.bufferSize, paced);
    // Off the posted count once the bytes are in the buffer (or dropped): a paced
    // answer that reads the count never misses them in between. A connection
    // closed by the write is still here: it is freed on a later pass.
    context->postedOutput -= std::min<std::size_t>(context->postedOutput, frame.bufferSize);
    if (!paced) {
        context->postedUnpaced -= std::min<std::size_t>(context->postedUnpaced, frame.bufferSize);
    }
    // Counted again by writeToHost for what went into the output buffer.
    m_answers.give(write.host, frame.bufferSize);
    if (ret != 0) {
        spdlog::error("tarvik ret {} curlen {}", ret, evbuffer_get_length(bufferevent_get_output(write.bev)));
    }
    spdlog::debug("tcp-lif sendDataToHost tcp sent: len={}", frame.bufferSize);
}

bool CTcpHostChannel::postLineTask(unsigned line, std::function<void()> task)
{
    // Connections are keyed by their generation, which never reaches the top bit.
    return m_frameThread.post((1ull << 63) | line, std::move(task));
}

bool CTcpHostChannel::postDatagramTask(uint32_t address, uint16_t port, std::function<void()> task)
{
    return m_frameThread.post(datagramKey(address, port), std::move(task));
}

CHostFrameThread::Key CTcpHostChannel::datagramKey(uint32_t address, uint16_t port)
{
    const uint32_t host = ntohl(address);
    if ((host >> 24) != 127) {
        return CHostFrameThread::kNetworkHost | host;
    }
    // Both top bits: apart from the connections (below the top bit) and the serial lines (the top
    // bit alone).
    return (3ull << 62) | (uint64_t(host) << 16) | ntohs(port);
}

void CTcpHostChannel::fireHeartBeatTimers()
{
    postToLoop([this] { m_fireTimers = true; });
}

// ---------------------------------------------------------------------------
// Context bookkeeping

tagSTcpClientContext* CTcpHostChannel::findLocked(bufferevent* bev, uint64_t generation)
{
    auto it = m_clients.find(bev);
    if (it == m_clients.end() || it->second->generation != generation) {
        return nullptr;
    }
    return it->second;
}

void CTcpHostChannel::addTcpClientContext(tagSTcpClientContext* context)
{
    spdlog::info("CLibevent::addTcpClientContext bev addr:{}", static_cast<void*>(context->bev));
    // The limits were checked at accept (admits): nothing beyond them gets here.
    std::lock_guard<std::mutex> lock(m_clientMutex);
    auto [it, added] = m_clients.try_emplace(context->bev, context);
    if (!added) {
        --m_sourceCounts[it->second->source];
        if (!it->second->loopback) {
            --m_hostConnections[it->second->hostAddress];
        }
        it->second = context;
    }
    ++m_sourceCounts[context->source];
    if (!context->loopback) {
        ++m_hostConnections[context->hostAddress];
    }
}

tagSTcpClientContext* CTcpHostChannel::getTcpClientContext(bufferevent* bev)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    auto it = m_clients.find(bev);
    return it == m_clients.end() ? nullptr : it->second;
}

std::optional<SHostConnection> CTcpHostChannel::getTcpClientInfo(bufferevent* bev, uint64_t generation)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    if (const tagSTcpClientContext* context = findLocked(bev, generation)) {
        return connectionOf(*context);
    }
    return std::nullopt;
}

std::optional<SHostConnection> CTcpHostChannel::getTcpClientBySource(tagEInterfaceSource source)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    const auto counted = m_sourceCounts.find(source);
    if (counted == m_sourceCounts.end() || counted->second == 0) {
        return std::nullopt;
    }
    for (const auto& [bev, context] : m_clients) {
        if (context->active && context->source == source) {
            return connectionOf(*context);
        }
    }
    return std::nullopt;
}

bufferevent* CTcpHostChannel::getTcpClientContextBev(tagEInterfaceSource source)
{
    const std::optional<SHostConnection> connection = getTcpClientBySource(source);
    return connection ? connection->bev : nullptr;
}

tagEInterfaceSource CTcpHostChannel::getTcpClientContextSource(bufferevent* bev, uint64_t generation)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    const tagSTcpClientContext* context = findLocked(bev, generation);
    if (context == nullptr || !context->active) {
        return 0;
    }
    return context->source;
}

bool CTcpHostChannel::setTcpClientSource(bufferevent* bev, uint64_t generation, tagEInterfaceSource source,
                                         bool activeUploadData, bool onlyUploadOtherObject)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    tagSTcpClientContext* context = findLocked(bev, generation);
    if (context == nullptr) {
        return false;
    }
    --m_sourceCounts[context->source];
    ++m_sourceCounts[source];
    context->source = source;
    context->activeUploadData = activeUploadData ? 1 : 0;
    context->bOnlyUploadOtherOject = onlyUploadOtherObject ? 1 : 0;
    return true;
}

std::vector<SHostConnection> CTcpHostChannel::getUploadDataTcpClientContexts()
{
    std::vector<SHostConnection> result;
    std::lock_guard<std::mutex> lock(m_clientMutex);
    for (const auto& [bev, context] : m_clients) {
        if (context->activeUploadData) {
            result.push_back(connectionOf(*context));
        }
    }
    return result;
}

void CTcpHostChannel::disableTcpClientContext(bufferevent* bev)
{
    const tagSTcpClientContext* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        auto it = m_clients.find(bev);
        if (it == m_clients.end()) {
            return;
        }
        it->second->active = 0;
        if (it->second->closeNoticed) {
            return;
        }
        it->second->closeNoticed = true;
        context = it->second;
    }
    // Contexts are freed on this thread only: it stays valid here.
    notifyClosed(*context);
}

void CTcpHostChannel::retireLocked(std::map<bufferevent*, tagSTcpClientContext*>::iterator it,
                                   std::vector<tagSTcpClientContext*>& retired)
{
    retired.push_back(it->second);
    --m_sourceCounts[it->second->source];
    if (!it->second->loopback) {
        const auto host = m_hostConnections.find(it->second->hostAddress);
        if (host != m_hostConnections.end() && --host->second == 0) {
            m_hostConnections.erase(host);
        }
    }
    m_clients.erase(it);
}

void CTcpHostChannel::finishRetiring(const std::vector<tagSTcpClientContext*>& retired)
{
    // Outside the client mutex: the links take locks of their own. Nothing
    // outside the loop holds a context (other threads name a connection by
    // handle and generation), so it goes at once.
    for (tagSTcpClientContext* context : retired) {
        context->heartBeatTimer->release();
        if (!context->closeNoticed) {
            context->closeNoticed = true;
            notifyClosed(*context);
        }
        releaseOutput(*context);
        bufferevent_free(context->bev);
        delete context;
    }
}

void CTcpHostChannel::removeTcpClientContextNoExist()
{
    std::vector<tagSTcpClientContext*> retired;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            auto current = it++;
            if (!current->second->active) {
                retireLocked(current, retired);
            }
        }
    }
    finishRetiring(retired);
}

void CTcpHostChannel::removeTcpClientContext(bufferevent* bev)
{
    std::vector<tagSTcpClientContext*> retired;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        auto it = m_clients.find(bev);
        if (it == m_clients.end()) {
            return;
        }
        it->second->active = 0;
        retireLocked(it, retired);
    }
    finishRetiring(retired);
}

void CTcpHostChannel::restartHeartBeatTimer(bufferevent* bev)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    auto it = m_clients.find(bev);
    if (it != m_clients.end()) {
        it->second->heartBeatTimer->restart();
    }
}

void CTcpHostChannel::clearTcpClientContext()
{
    std::map<bufferevent*, tagSTcpClientContext*> clients;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        clients.swap(m_clients);
        m_sourceCounts.clear();
        m_hostConnections.clear();
    }
    for (auto& [bev, context] : clients) {
        context->backlog->closed = true;
        context->heartBeatTimer->release();
        releaseOutput(*context);
        bufferevent_free(bev);
        delete context;
    }
}
