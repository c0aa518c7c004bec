#include "core/libevent/CHostListener.h"

#include "core/libevent/CHostConnectionLife.h"
#include "core/libevent/CHostConnectionTable.h"
#include "core/libevent/CHostShares.h"
#include "core/libevent/CallbackGuard.h"
#include "platform/fd/UniqueFd.h"
#include "runtime/log/CLogThrottle.h"

#include <arpa/inet.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>

CHostListener::CHostListener(CHostConnectionTable& table, CHostShares& shares, CHostConnectionLife& life)
    : m_table(table),
      m_shares(shares),
      m_life(life),
      m_acceptPauseLog(std::make_unique<CLogThrottle>(CLogThrottle::kPeriodic))
{
}

CHostListener::~CHostListener()
{
    close();
}

unsigned short CHostListener::listen(event_base* base, unsigned short port)
{
    m_base = base;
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

void CHostListener::close()
{
    if (m_listener != nullptr) {
        evconnlistener_free(m_listener);
        m_listener = nullptr;
    }
    if (m_acceptResume != nullptr) {
        event_free(m_acceptResume);
        m_acceptResume = nullptr;
    }
    m_base = nullptr;
}

void CHostListener::listenerCallback(evconnlistener*, int fd, sockaddr* address, int, void* arg)
{
    libeventGuard::guarded("tcp-lif", "tcpServerListenerCallback",
                           [&] { static_cast<CHostListener*>(arg)->onAccept(fd, address); });
}

void CHostListener::listenerErrorCallback(evconnlistener*, void* arg)
{
    const int error = EVUTIL_SOCKET_ERROR();
    libeventGuard::guarded("tcp-lif", "tcpServerListenerError",
                           [&] { static_cast<CHostListener*>(arg)->onAcceptError(error); });
}

void CHostListener::onAcceptError(int error)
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

void CHostListener::acceptResumeCallback(int, short, void* arg)
{
    libeventGuard::guarded("tcp-lif", "tcpServerListenerResume", [arg] {
        auto* self = static_cast<CHostListener*>(arg);
        if (self->m_listener != nullptr) {
            evconnlistener_enable(self->m_listener);
        }
    });
}

void CHostListener::onAccept(int fd, const void* address)
{
    // The socket is ours until the bufferevent takes it: a refused one closes here.
    UniqueFd socket(fd);
    // Connections that ended are freed first: they count no more against the limits.
    m_life.removeInactive();

    const auto* sin = static_cast<const sockaddr_in*>(address);
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sin->sin_addr, ip, sizeof(ip));
    const uint16_t port = ntohs(sin->sin_port);
    const bool loopback = (ntohl(sin->sin_addr.s_addr) >> 24) == 127;
    const CHostConnectionTable::SCounts counts = m_table.counts(sin->sin_addr.s_addr, loopback);
    if (!m_shares.admits(ip, loopback, counts.inAll, counts.fromHost)) {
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
    m_life.accepted(bev, ip, port);
}
