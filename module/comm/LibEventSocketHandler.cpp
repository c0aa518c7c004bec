/*
 * Receives and sends whole link-layer frames on named network interfaces, with one packet socket
 * per interface and one libevent loop for them all. Adding an interface opens its socket and
 * registers a read event; exec then runs the loop, which reads a frame into the shared buffer and
 * passes it to that interface's callback. Sending bypasses the loop and writes to the socket
 * directly. The sockets hold events of the shared base, so they must be released before it.
 */
#include "module/comm/LibEventSocketHandler.h"

#include <event2/event.h>
#include <event2/thread.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {
// One receive buffer for every raw socket: all callbacks run on the loop's one thread.
uint8_t g_rawReceiveBuffer[LibEventSocketHandler::kReceiveBuffer];
}  // namespace

LibEventRawSocket::LibEventRawSocket(event_base* base, std::string interface, RawSocketCallback callback)
    : m_base(base), m_interface(std::move(interface)), m_callback(std::move(callback))
{
}

LibEventRawSocket::~LibEventRawSocket()
{
    if (m_readEvent != nullptr) {
        // The event goes before the descriptor is closed, so that libevent drops its watch while
        // the number still means this socket.
        event_free(m_readEvent);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int LibEventRawSocket::createRawSocket(const std::string& interface)
{
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0) {
        spdlog::error("create raw socket error\n");
        return -1;
    }
    ifreq request{};
    // The structure starts zeroed and its last byte is never written, so the name stays
    // terminated; a longer one is cut.
    std::strncpy(request.ifr_name, interface.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
        // Adds promiscuous mode to the flags just read, which keeps the others; if this fails, the
        // socket is still used without it.
        request.ifr_flags |= IFF_PROMISC;
        (void)::ioctl(fd, SIOCSIFFLAGS, &request);
    }
    m_address = sockaddr_ll{};
    m_address.sll_family = AF_PACKET;
    m_address.sll_protocol = htons(ETH_P_ALL);
    m_address.sll_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
    // Index 0 means no such interface. Binding with it would match every interface instead of one.
    if (m_address.sll_ifindex == 0) {
        spdlog::info("if_nametoindex() failed to obtain interface index");
        ::close(fd);
        return -1;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&m_address), sizeof(m_address)) != 0) {
        // Saved at once, since logging and close may overwrite errno.
        const int error = errno;
        spdlog::error("Raw bind error:{}, {}\n", std::strerror(error), error);
        ::close(fd);
        return -1;
    }
    return fd;
}

void LibEventRawSocket::init(const std::string& interface)
{
    m_fd = createRawSocket(interface);
    if (m_fd < 0) {
        return;
    }
    // EV_PERSIST keeps the event pending after each frame; without it the callback would run once.
    // The event holds a plain pointer to this object, which must therefore stay at its address.
    m_readEvent = event_new(m_base, m_fd, EV_READ | EV_PERSIST, &LibEventRawSocket::rawReadCallback, this);
    if (m_readEvent != nullptr) {
        event_add(m_readEvent, nullptr);
    }
}

void LibEventRawSocket::sendData(const uint8_t* bytes, int length)
{
    // A negative length is raised to 0, as the conversion to an unsigned size would turn -1 into a
    // huge count.
    const ssize_t sent = ::sendto(m_fd, bytes, static_cast<std::size_t>(std::max(length, 0)), 0,
                                  reinterpret_cast<const sockaddr*>(&m_address), sizeof(m_address));
    if (sent < 0) {
        spdlog::error("rawsocket sendto failed: {}", std::strerror(errno));
    }
}

void LibEventRawSocket::rawReadCallback(int fd, short, void* socket)
{
    // Standard exceptions from the callback end here, before they could unwind through libevent's
    // C loop.
    try {
        sockaddr source{};
        socklen_t sourceLength = sizeof(source);
        const ssize_t got = ::recvfrom(fd, g_rawReceiveBuffer, sizeof(g_rawReceiveBuffer), 0, &source, &sourceLength);
        if (got < 1) {
            const int error = errno;
            spdlog::error("rawReadCallback error:{},{}\n", std::strerror(error), error);
            return;
        }
        auto* raw = static_cast<LibEventRawSocket*>(socket);
        if (raw == nullptr || !raw->m_callback) {
            return;
        }
        __RawSocketFuncData frame;
        frame.ifName = raw->m_interface;
        frame.data = g_rawReceiveBuffer;
        frame.length = static_cast<int32_t>(got);
        frame.fd = fd;
        frame.srcAddr = source;
        raw->m_callback(frame);
    } catch (const std::exception& error) {
        spdlog::error("raw socket callback failed: {}", error.what());
    }
}

LibEventSocketHandler::LibEventSocketHandler()
{
    // Has to precede event_base_new, because a base gets its locks only if threading was set up
    // before it was created.
    evthread_use_pthreads();
    m_base = event_base_new();
    if (m_base == nullptr) {
        spdlog::error("Could not initialize libevent!");
        return;
    }
    evthread_make_base_notifiable(m_base);
}

LibEventSocketHandler::~LibEventSocketHandler()
{
    // Freeing the events needs a live base, so the sockets go first.
    m_sockets.clear();
    if (m_base != nullptr) {
        event_base_free(m_base);
    }
}

bool LibEventSocketHandler::addRawSocketInterface(const std::string& interface, RawSocketCallback callback)
{
    // A second registration for the same interface is refused, and the first callback stays in
    // place.
    if (m_base == nullptr || m_sockets.count(interface) != 0) {
        return false;
    }
    auto socket = std::make_unique<LibEventRawSocket>(m_base, interface, std::move(callback));
    socket->init(interface);
    m_sockets.emplace(interface, std::move(socket));
    return true;
}

void LibEventSocketHandler::exec(bool blocking)
{
    if (m_base == nullptr) {
        return;
    }
    if (blocking) {
        // Returns once no event is pending, so interfaces are added before the loop starts.
        event_base_dispatch(m_base);
        return;
    }
    // The detached thread cannot be joined, so the base must outlive its loop.
    std::thread([base = m_base] { event_base_dispatch(base); }).detach();
}

bool LibEventSocketHandler::sendRawData(const std::string& interface, const uint8_t* bytes, int length)
{
    auto found = m_sockets.find(interface);
    if (found == m_sockets.end()) {
        return false;
    }
    found->second->sendData(bytes, length);
    return true;
}

int LibEventSocketHandler::socketOf(const std::string& interface) const
{
    auto found = m_sockets.find(interface);
    return found == m_sockets.end() ? -1 : found->second->fd();
}
