#pragma once

// Hosts from the network for whole-program tests: an address outside 127/8 on the loopback of a
// private network namespace (tests/support/PrivateNetwork.h), and a TCP host bound to it. Call
// addNetworkAddress only inside runInPrivateNetwork: it changes the interface of the namespace the
// calling thread is in.
#include "platform/fd/UniqueFd.h"
#include "support/PrivateNetwork.h"
#include "support/PushFrames.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace networkhost {

using Bytes = std::vector<uint8_t>;

// Gives the private network's loopback a further address, 10.77.0.`host` (1 to 254) outside 127/8:
// a host that connects from it is a host from the network to the service. The reason when it cannot.
inline std::string addNetworkAddress(in_addr_t& address, unsigned host = 1)
{
    address = htonl((10u << 24) | (77u << 16) | host);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return std::string("no socket: ") + std::strerror(errno);
    }
    ifreq request{};
    const std::string label = "lo:" + std::to_string(host);
    std::strncpy(request.ifr_name, label.c_str(), IFNAMSIZ - 1);
    auto* sin = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    sin->sin_family = AF_INET;
    sin->sin_addr.s_addr = address;
    std::string failure;
    if (::ioctl(fd, SIOCSIFADDR, &request) != 0) {
        failure = "address 10.77.0." + std::to_string(host) + " not given: " + std::strerror(errno);
    }
    ::close(fd);
    return failure;
}

// A TCP host bound to `address` and connected to the service at `port`; none when it cannot. Its
// reads wait at most `wait`. A host that reads nothing is given a small receive buffer
// (`receiveBuffer`, when not 0), so that what waits for it waits on the service's side.
inline UniqueFd connectFrom(in_addr_t address, uint16_t port, std::chrono::milliseconds wait, int receiveBuffer = 0)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        return {};
    }
    if (receiveBuffer != 0) {
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    }
    const timeval patience = {static_cast<time_t>(wait.count() / 1000),
                              static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = address;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0) {
        return {};
    }
    sin.sin_port = htons(port);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0) {
        return {};
    }
    return fd;
}

// Sends every byte, waiting while the socket takes no more; false when the connection ends.
inline bool sendAll(int fd, const Bytes& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// `count` bytes, fewer when the connection ends or stays silent for its receive time-out.
inline Bytes receiveAll(int fd, std::size_t count)
{
    Bytes bytes(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::recv(fd, bytes.data() + got, count - got, 0);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// A host connected from `address` (not a loopback one) to the service at `address`:`port`.
class CNetworkHost {
public:
    CNetworkHost(in_addr_t address, uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0) {
            close();
            return;
        }
        sin.sin_port = htons(port);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0) {
            close();
        }
    }
    ~CNetworkHost() { close(); }
    CNetworkHost(const CNetworkHost&) = delete;
    CNetworkHost& operator=(const CNetworkHost&) = delete;

    bool send(const Bytes& bytes)
    {
        std::size_t sent = 0;
        while (m_fd >= 0 && sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return m_fd >= 0;
    }
    Bytes receive(std::size_t count)
    {
        Bytes bytes(count);
        std::size_t got = 0;
        timeval wait{5, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        while (m_fd >= 0 && got < count) {
            const ssize_t n = ::recv(m_fd, bytes.data() + got, count - got, 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }
    void close()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

// A heartbeat and the service's reply to it, answered on the loop whatever the host's turn.
inline const Bytes kHeartbeat{0x99, 0x99, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04};
inline const Bytes kHeartbeatReply{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

// `count` link checks 0x00AB/0x00 (payload byte 0 = 0) back to back: each holds the host-frame
// thread for 40 ms.
inline Bytes linkChecks(std::size_t count)
{
    const Bytes check = pushframes::hostFrame(0x00AB, 0x00, 1, Bytes(4, 0));
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), check.begin(), check.end());
    }
    return bytes;
}

// Runs `body` inside a private network whose loopback also carries 10.77.0.N for each N of `hosts`;
// the reason when the network or an address cannot be made (and `body` did not run).
inline std::string withNetworkHosts(const std::vector<unsigned>& hosts,
                                    const std::function<void(const std::vector<in_addr_t>&)>& body)
{
    std::string skipped;
    const std::string failure = runInPrivateNetwork([&] {
        std::vector<in_addr_t> addresses;
        for (const unsigned host : hosts) {
            in_addr_t address = 0;
            skipped += addNetworkAddress(address, host);
            addresses.push_back(address);
        }
        if (skipped.empty()) {
            body(addresses);
        }
    });
    return failure + skipped;
}

}  // namespace networkhost
