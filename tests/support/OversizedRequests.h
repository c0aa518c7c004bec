#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// The requests a client can use to make an HTTP server hold its bytes, each far over the device's
// 64 MiB bound for one outside message, and the memory figures of the process that serves them.
namespace oversized {

// What the tests send per shape: twice the device's bound, so a server that holds one shape whole
// passes the bound however it counts.
constexpr std::size_t kShapeBytes = 128u << 20;

// The device's bound for one outside message. A sanitizer's shadow multiplies a process's memory,
// so a sanitizer build is held to eight times the bound: still far below what one shape costs held.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kMemoryBound = 8 * (64ull << 20);
#else
constexpr uint64_t kMemoryBound = 64ull << 20;
#endif

// One shape: `head` and then `unit` repeated up to kShapeBytes. The request names `path`; the
// server must answer with `status`.
struct SShape {
    std::string name;
    std::string head;
    std::string unit;
    int status;
};

// The header lines of a websocket upgrade request.
inline std::string upgradeLines()
{
    return "Upgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
}

// The shapes of the bounds: a request line without an end, one header line without an end, many
// ordinary header lines, and a body named by its length or chunked for each method that may carry
// one, an unknown method included. `lines` come after the host line of each (an upgrade's, say).
inline std::vector<SShape> shapes(const std::string& path, const std::string& lines = "")
{
    const std::string hostLines = "Host: 127.0.0.1\r\n" + lines;
    const std::string chunk = "4000\r\n" + std::string(0x4000, 'c') + "\r\n";
    std::vector<SShape> out = {
        {"long request line", "GET " + path + "?", std::string(4096, 'a'), 414},
        {"long header line", "GET " + path + " HTTP/1.1\r\n" + hostLines + "X-Long: ", std::string(4096, 'h'), 431},
        {"many headers", "GET " + path + " HTTP/1.1\r\n" + hostLines, "X-Header-Line: " + std::string(83, 'v') + "\r\n",
         431},
    };
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "PRI", "BREW"}) {
        const std::string request = std::string(method) + " " + path + " HTTP/1.1\r\n" + hostLines;
        out.push_back({std::string(method) + " body with a length",
                       request + "Content-Length: " + std::to_string(kShapeBytes) + "\r\n\r\n", std::string(4096, 'b'),
                       413});
        out.push_back(
            {std::string(method) + " chunked body", request + "Transfer-Encoding: chunked\r\n\r\n", chunk, 413});
    }
    return out;
}

// A number of kB from /proc/PID/status, in bytes; 0 when it cannot be read.
inline uint64_t statusBytes(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoull(line.substr(field.size() + 1)) * 1024;
        }
    }
    return 0;
}

// Starts a new peak: the process's VmHWM falls back to its VmRSS. False where the kernel refuses.
inline bool resetPeak(pid_t pid)
{
    std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

// The growth of a process's peak memory from the moment it is made: the peak is reset to the
// resident size then, and compared with it later (0 when memory was given back meanwhile).
class PeakGrowth {
public:
    explicit PeakGrowth(pid_t pid) : m_pid(pid), m_reset(resetPeak(pid)), m_before(statusBytes(pid, "VmRSS")) {}
    bool started() const { return m_reset && m_before > 0; }
    uint64_t bytes() const
    {
        const uint64_t peak = statusBytes(m_pid, "VmHWM");
        return peak > m_before ? peak - m_before : 0;
    }

private:
    pid_t m_pid;
    bool m_reset;
    uint64_t m_before;
};

// Connects to the loopback `port`, sends the shape while reading, and returns the status of the
// first answer (0 when none came within `wait`). The sending stops when the answer came or the
// server closed; a server that holds the bytes gets them all.
inline int send(uint16_t port, const SShape& shape, std::chrono::seconds wait = std::chrono::seconds(20))
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return 0;
    }
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        std::size_t sent = 0;
        bool ok =
            ::send(fd, shape.head.data(), shape.head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(shape.head.size());
        std::string block;
        while (block.size() < 65536) {
            block += shape.unit;
        }
        while (ok && !stop.load() && sent < kShapeBytes) {
            const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
            ok = n > 0;
            sent += ok ? static_cast<std::size_t>(n) : 0;
        }
    });
    std::string answer;
    const auto end = std::chrono::steady_clock::now() + wait;
    while (answer.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, 100) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    stop = true;
    ::shutdown(fd, SHUT_RDWR);
    sender.join();
    ::close(fd);
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) {
        return 0;
    }
    return std::stoi(answer.substr(9, 3));
}

}  // namespace oversized
