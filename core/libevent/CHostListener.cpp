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
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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
    std::size_t none = 0;
    takeReserve(none);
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
    if (m_reserveFd >= 0) {
        ::close(m_reserveFd);
        m_reserveFd = -1;
    }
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
    // Out of descriptors, the host waiting is taken on the listener's reserve descriptor, and the
    // reserve is made again from a paused connection's end watch: each watch is a second
    // descriptor of a socket the service already has, and a paused connection without it only sees
    // its end later (when its reading resumes). Freed watches alone would not do: the paused
    // connections that resume and pause again take them back before the listener's next turn. A
    // reserve used to accept and close would only turn the host away.
    const bool outOfDescriptors = error == EMFILE || error == ENFILE;
    if (outOfDescriptors && m_listener != nullptr) {
        std::size_t watchesGivenUp = 0;
        if (m_reserveFd < 0) {
            takeReserve(watchesGivenUp);
        }
        if (m_reserveFd >= 0) {
            ::close(m_reserveFd);
            m_reserveFd = -1;
            sockaddr_in address{};
            socklen_t size = sizeof(address);
            const int fd = accept4(evconnlistener_get_fd(m_listener), reinterpret_cast<sockaddr*>(&address), &size,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
            const int acceptError = errno;
            takeReserve(watchesGivenUp);
            // The system says a process has no descriptor left before it looks for a host waiting:
            // the accept that follows the one taking the last descriptor fails so with none there.
            // Nothing was refused then, and the listener wakes again for the next host.
            if (fd < 0 && (acceptError == EAGAIN || acceptError == EWOULDBLOCK || acceptError == ECONNABORTED)) {
                return;
            }
            if (fd >= 0) {
                m_acceptPauseLog->write(
                    "accept", spdlog::level::warn,
                    fmt::format("tcp-lif Error from accept() call: {}: the host taken on the listener's reserve "
                                "descriptor, {} paused connections' end watches given up for the next",
                                evutil_socket_error_to_string(error), watchesGivenUp));
                onAccept(fd, &address);
                return;
            }
        }
    }
    // Otherwise (or out of memory) the waiting connection stays in the backlog and the listener
    // readable: accepting again at once would only fail again. The pause ends by itself; the
    // hosts waiting are taken once descriptors are free.
    if (m_listener != nullptr && m_acceptResume != nullptr) {
        evconnlistener_disable(m_listener);
        const timeval pause{0, static_cast<suseconds_t>(kAcceptPauseMs * 1000)};
        evtimer_add(m_acceptResume, &pause);
    }
    m_acceptPauseLog->write("accept", outOfDescriptors ? spdlog::level::warn : spdlog::level::err,
                            fmt::format("tcp-lif Error from accept() call: {}, accepting paused for {} ms",
                                        evutil_socket_error_to_string(error), kAcceptPauseMs));
}

void CHostListener::takeReserve(std::size_t& watchesGivenUp)
{
    if (m_listener == nullptr) {
        return;
    }
    // A duplicate of the listening socket: it needs no file, and holding it changes nothing.
    for (;;) {
        m_reserveFd = fcntl(evconnlistener_get_fd(m_listener), F_DUPFD_CLOEXEC, 0);
        if (m_reserveFd >= 0 || (errno != EMFILE && errno != ENFILE) || m_life.giveUpCloseWatches(1) == 0) {
            return;
        }
        ++watchesGivenUp;
    }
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
    // A reserve used up while no end watch could make it again is made again once there is room.
    if (m_reserveFd < 0 && m_listener != nullptr) {
        m_reserveFd = fcntl(evconnlistener_get_fd(m_listener), F_DUPFD_CLOEXEC, 0);
    }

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
