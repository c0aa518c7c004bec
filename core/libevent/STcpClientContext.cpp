#include "core/libevent/STcpClientContext.h"

#include "core/libevent/CallbackGuard.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <netinet/in.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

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

// How often a connection whose silence is the device's looks again.
constexpr int64_t kHeldCheckNs = 1000000000;

void heartBeatTimerFired(evutil_socket_t, short, void* arg)
{
    libeventGuard::guarded("tcp-lif", "heartBeatTimeout", [arg] {
        auto* timer = static_cast<tagCTcpHeartBeatTimer*>(arg);
        // The device itself stopped reading this host, or has not yet run what it sent (a host
        // waits for its answer in silence): its silence is ours, not its own. The clock stands
        // still until that ends, looked at each second, so the host has its whole interval after.
        if (timer->context != nullptr &&
            (timer->context->backlog->paused.load() || timer->context->backlog->bytes.load() > 0)) {
            timer->restart();
            timer->arm(std::min<int64_t>(timer->remainingNs(), kHeldCheckNs));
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

void armOneShotNs(event* timer, int64_t ns)
{
    const timeval tv{static_cast<time_t>(ns / 1000000000), static_cast<suseconds_t>(ns % 1000000000 / 1000)};
    evtimer_add(timer, &tv);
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
        armOneShotNs(timer, ns);
    }
}

void tagCTcpHeartBeatTimer::fireNow()
{
    if (timer != nullptr) {
        evtimer_del(timer);
        heartBeatTimerFired(-1, EV_TIMEOUT, this);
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
    turnKey = CHostShares::hostOf(hostAddress, generation, CHostShares::ERoad::Connection);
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

void tagSTcpClientContext::giveUpCloseWatch()
{
    // Out of the loop's interest before the descriptor goes: the socket's other descriptor keeps
    // the file open, and a registration left behind would outlive this one.
    if (closeWatch != nullptr) {
        event_del(closeWatch);
    }
    if (closeWatchFd >= 0) {
        ::close(closeWatchFd);
        closeWatchFd = -1;
    }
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
