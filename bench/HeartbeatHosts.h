// What the heartbeat benchmarks share: the floor server (a minimal epoll server answering the
// heartbeat straight from the read) and N hosts sending heartbeats in rounds over loopback TCP;
// the hosts' connections, one epoll set for all of them, serve the round-trip benchmark too.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

namespace heartbeatbench {
using Clock = std::chrono::steady_clock;

// The server compares only the first four bytes with what it receives, so the last four may hold
// any value and the answer is the same.
constexpr std::array<uint8_t, 8> kHeartbeat{0x99, 0x99, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04};
constexpr std::array<uint8_t, 8> kHeartbeatReply{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

// The floor: one thread, one epoll set, non-blocking sockets, and the
// heartbeat answered straight from the read.
class CMinimalEpollServer {
public:
    // Binds with port 0, so the kernel picks a free port. The thread starts last because loop()
    // uses the epoll set and the stop descriptor from its first pass. When bind or listen fails,
    // no thread runs and port() stays 0.
    CMinimalEpollServer()
    {
        m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0 || listen(m_listenFd, 128) != 0) {
            return;
        }
        // The port the kernel chose is known only after bind, so it is read back from the socket.
        socklen_t length = sizeof(sin);
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&sin), &length);
        m_port = ntohs(sin.sin_port);
        m_epollFd = epoll_create1(EPOLL_CLOEXEC);
        m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        add(m_listenFd);
        add(m_stopFd);
        m_thread = std::thread([this] { loop(); });
    }

    // Ends the loop through the eventfd and joins it before touching m_pending: the map has no
    // lock, and the loop's thread uses it until it ends.
    ~CMinimalEpollServer()
    {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(m_stopFd, &one, sizeof(one));
            m_thread.join();
        }
        for (const auto& [fd, pending] : m_pending) {
            close(fd);
        }
        // A descriptor is still -1 when the constructor returned before creating it.
        for (int fd : {m_listenFd, m_epollFd, m_stopFd}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    CMinimalEpollServer(const CMinimalEpollServer&) = delete;
    CMinimalEpollServer& operator=(const CMinimalEpollServer&) = delete;

    uint16_t port() const { return m_port; }

private:
    // Registers for level-triggered input: a descriptor with bytes left unread is reported again
    // by the next epoll_wait. read() relies on this to take one buffer per event.
    void add(int fd)
    {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event);
    }

    void loop()
    {
        std::array<epoll_event, 64> events{};
        for (;;) {
            // Waits without a time limit. A wait cut short by a signal gives -1, which skips the
            // inner loop and waits again.
            const int count = epoll_wait(m_epollFd, events.data(), int(events.size()), -1);
            for (int i = 0; i < count; ++i) {
                const int fd = events[std::size_t(i)].data.fd;
                if (fd == m_stopFd) {
                    return;
                }
                if (fd == m_listenFd) {
                    accept();
                } else {
                    read(fd);
                }
            }
        }
    }

    // Takes every connection waiting in the backlog. The listening socket is non-blocking, so the
    // last accept4 fails instead of stalling the one thread that also answers the heartbeats.
    void accept()
    {
        for (;;) {
            const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            // Creates the empty entry at once, because the destructor finds the connections to
            // close through this map, even those that never sent a byte.
            m_pending[fd];
            add(fd);
        }
    }

    // Appends one read to the connection's leftover bytes, answers each whole heartbeat in them
    // and keeps the rest, since TCP may split or join messages anywhere.
    void read(int fd)
    {
        std::array<uint8_t, 4096> buffer{};
        const ssize_t count = recv(fd, buffer.data(), buffer.size(), 0);
        if (count <= 0) {
            epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, nullptr);
            close(fd);
            // The entry goes together with the descriptor: the kernel may give the same number to
            // a later connection, which must not inherit old bytes.
            m_pending.erase(fd);
            return;
        }
        std::vector<uint8_t>& pending = m_pending[fd];
        pending.insert(pending.end(), buffer.begin(), buffer.begin() + count);
        std::size_t used = 0;
        // Example: one stray byte, a heartbeat and one more byte make 10. The first comparison
        // fails and used becomes 1; the next matches, sends the answer and makes it 9. One byte
        // remains, too few to compare, and waits for the next read.
        while (pending.size() - used >= 8) {
            if (std::equal(kHeartbeat.begin(), kHeartbeat.begin() + 4, pending.begin() + std::ptrdiff_t(used))) {
                [[maybe_unused]] const ssize_t sent =
                    send(fd, kHeartbeatReply.data(), kHeartbeatReply.size(), MSG_NOSIGNAL);
                used += 8;
            } else {
                ++used;  // not a heartbeat: look for the next one
            }
        }
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(used));
    }

    int m_listenFd = -1;
    int m_epollFd = -1;
    int m_stopFd = -1;
    uint16_t m_port = 0;
    // Open connections, each with its bytes not yet consumed, fewer than eight between reads.
    std::unordered_map<int, std::vector<uint8_t>> m_pending;
    std::thread m_thread;
};

// N host connections to a loopback port, all on one epoll set of the
// benchmark thread: each socket is non-blocking with Nagle off, and its
// event carries its index in fds(). Not connected when any connect fails.
class CLoopbackHosts {
public:
    // Connects one host after another with blocking calls, so each connection is established
    // before the next begins.
    CLoopbackHosts(uint16_t port, int count) : m_epollFd(epoll_create1(EPOLL_CLOEXEC))
    {
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in sin{};
            sin.sin_family = AF_INET;
            sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sin.sin_port = htons(port);
            if (connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0) {
                // This socket is not in m_fds yet, so it is closed here; the destructor closes
                // those connected before it.
                close(fd);
                return;
            }
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            // Set only after connect, which on a non-blocking socket could return before the
            // connection stands.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            epoll_event event{};
            event.events = EPOLLIN;
            // Taken before push_back, the size is the index this socket is about to get.
            event.data.u32 = static_cast<uint32_t>(m_fds.size());
            epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event);
            m_fds.push_back(fd);
        }
        m_connected = true;
    }

    ~CLoopbackHosts()
    {
        for (int fd : m_fds) {
            close(fd);
        }
        close(m_epollFd);
    }

    CLoopbackHosts(const CLoopbackHosts&) = delete;
    CLoopbackHosts& operator=(const CLoopbackHosts&) = delete;

    bool connected() const { return m_connected; }
    int epollFd() const { return m_epollFd; }
    const std::vector<int>& fds() const { return m_fds; }

private:
    int m_epollFd;
    std::vector<int> m_fds;
    bool m_connected = false;
};

// N hosts sending heartbeats. Answers are taken as they come, so no host
// waits for another to be read.
class CHeartbeatHosts {
public:
    CHeartbeatHosts(uint16_t port, int count)
        : m_hosts(port, count), m_sentAt(m_hosts.fds().size()), m_received(m_hosts.fds().size())
    {
    }

    bool connected() const { return m_hosts.connected(); }

    // One heartbeat from every host; the latency of each answer, in
    // nanoseconds, goes to `latencies`. False when an answer is missing
    // or wrong.
    bool round(std::vector<int64_t>* latencies)
    {
        // Sends to all hosts first and collects afterwards, so the server has many heartbeats
        // pending at once.
        const std::vector<int>& fds = m_hosts.fds();
        for (std::size_t i = 0; i < fds.size(); ++i) {
            m_received[i] = 0;
            // Taken before send, so the latency includes the cost of the call.
            m_sentAt[i] = Clock::now();
            if (send(fds[i], kHeartbeat.data(), kHeartbeat.size(), MSG_NOSIGNAL) != ssize_t(kHeartbeat.size())) {
                return false;
            }
        }
        std::size_t waiting = fds.size();
        std::array<epoll_event, 64> events{};
        while (waiting != 0) {
            // The five seconds apply to each wait, not to the round. With more than 64 sockets
            // ready, the following calls deliver the others.
            const int count = epoll_wait(m_hosts.epollFd(), events.data(), int(events.size()), 5000);
            if (count <= 0) {
                return false;
            }
            // One time serves the whole batch, so reading the earlier answers adds nothing to the
            // latency of the later ones.
            const auto now = Clock::now();
            for (int e = 0; e < count; ++e) {
                const std::size_t i = events[std::size_t(e)].data.u32;
                std::array<uint8_t, 8> answer{};
                // Asks only for the bytes still missing: after 3 of the 8, at most 5 more, and the
                // host stays in the waiting count until they are in.
                const ssize_t n = recv(fds[i], answer.data(), answer.size() - m_received[i], 0);
                if (n <= 0) {
                    return false;
                }
                m_received[i] += std::size_t(n);
                if (m_received[i] == kHeartbeatReply.size()) {
                    --waiting;
                    if (latencies != nullptr) {
                        latencies->push_back(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_sentAt[i]).count());
                    }
                } else if (m_received[i] > kHeartbeatReply.size()) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    // Declared first because the two vectors below take their size from its sockets, and members
    // are initialised in declaration order.
    CLoopbackHosts m_hosts;
    std::vector<Clock::time_point> m_sentAt;
    std::vector<std::size_t> m_received;
};

inline int64_t percentile(const std::vector<int64_t>& sorted, double fraction)
{
    if (sorted.empty()) {
        return 0;
    }
    const auto index = static_cast<std::size_t>(fraction * double(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace heartbeatbench
