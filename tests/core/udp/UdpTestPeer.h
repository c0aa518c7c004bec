/*
 * Binds an IPv4 datagram socket on construction, sends from it to a given port and waits for
 * answers with poll. A failed bind leaves the descriptor at -1, so check valid() before other
 * calls. The text methods convert and go through the byte ones.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A UDP socket on a loopback address for tests; every receive is bounded.
class UdpTestPeer {
public:
    // Port 0 lets the kernel pick a free port, so several peers can share one address.
    explicit UdpTestPeer(const char* address = "127.0.0.1", uint16_t port = 0)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        inet_pton(AF_INET, address, &local.sin_addr);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
            close(m_fd);
            m_fd = -1;
            return;
        }
        // Reads back the port the kernel chose; without this, port() would return 0.
        socklen_t size = sizeof(m_address);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&m_address), &size);
    }
    ~UdpTestPeer()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    // A copy would close the same descriptor a second time.
    UdpTestPeer(const UdpTestPeer&) = delete;
    UdpTestPeer& operator=(const UdpTestPeer&) = delete;

    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    uint16_t port() const { return ntohs(m_address.sin_port); }
    const sockaddr_in& address() const { return m_address; }

    bool sendTo(uint16_t port, const std::vector<uint8_t>& bytes, const char* address = "127.0.0.1") const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, address, &to.sin_addr);
        // True means the kernel took the whole datagram, not that it was delivered.
        return sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
               static_cast<ssize_t>(bytes.size());
    }
    bool sendTo(uint16_t port, const std::string& text) const
    {
        return sendTo(port, std::vector<uint8_t>(text.begin(), text.end()));
    }

    // One datagram, or nothing when none arrives within the time-out.
    std::optional<std::vector<uint8_t>> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const
    {
        pollfd p{m_fd, POLLIN, 0};
        // Both a time-out (0) and a poll error (-1) end here.
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) {
            return std::nullopt;
        }
        // Larger than the biggest IPv4 UDP payload, 65507 bytes, so recv cuts nothing off.
        std::vector<uint8_t> bytes(65536);
        const ssize_t n = recv(m_fd, bytes.data(), bytes.size(), 0);
        if (n < 0) {
            return std::nullopt;
        }
        // An empty datagram gives n = 0 and an empty vector, distinct from nullopt.
        bytes.resize(static_cast<std::size_t>(n));
        return bytes;
    }
    std::optional<std::string> receiveText(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const
    {
        auto bytes = receive(timeout);
        if (!bytes) {
            return std::nullopt;
        }
        return std::string(bytes->begin(), bytes->end());
    }

private:
    int m_fd = -1;
    sockaddr_in m_address{};
};
