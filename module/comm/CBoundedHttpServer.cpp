#include "module/comm/CBoundedHttpServer.h"

#include "module/comm/CHttpRequestReader.h"

#include <netdb.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace {
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd watched{fd, events, 0};
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, std::max(timeoutMs, 0));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool writeAll(int fd, const char* data, std::size_t size, int timeoutMs)
{
    while (size > 0) {
        if (!waitFor(fd, POLLOUT, timeoutMs)) {
            return false;
        }
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

int milliseconds(time_t seconds, time_t microseconds)
{
    return static_cast<int>(seconds * 1000 + microseconds / 1000);
}

void addressOf(int fd, bool peer, std::string& ip, int& port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) != 0) {
        return;
    }
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(raw, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// One request that passed the front, read by the library from memory; its answer goes to the socket.
class CRequestStream : public httplib::Stream {
public:
    CRequestStream(int fd, std::string_view request, int writeTimeoutMs)
        : m_fd(fd), m_request(request), m_writeTimeoutMs(writeTimeoutMs)
    {
    }

    bool is_readable() const override { return m_offset < m_request.size(); }
    bool is_writable() const override { return waitFor(m_fd, POLLOUT, m_writeTimeoutMs); }
    ssize_t read(char* ptr, size_t size) override
    {
        const std::size_t take = std::min(size, m_request.size() - m_offset);
        std::memcpy(ptr, m_request.data() + m_offset, take);
        m_offset += take;
        return static_cast<ssize_t>(take);
    }
    ssize_t write(const char* ptr, size_t size) override
    {
        return writeAll(m_fd, ptr, size, m_writeTimeoutMs) ? static_cast<ssize_t>(size) : -1;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(m_fd, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(m_fd, false, ip, port); }
    socket_t socket() const override { return m_fd; }

private:
    int m_fd;
    std::string_view m_request;
    std::size_t m_offset = 0;
    int m_writeTimeoutMs;
};

}  // namespace

// The library's task queue while the server listens: it runs each task (the hand-over of a new
// connection) where it is given, and owns the gate for as long as the server listens.
class CBoundedHttpServer::CGateQueue : public httplib::TaskQueue {
public:
    explicit CGateQueue(CBoundedHttpServer& server) : m_server(server)
    {
        auto gate = std::make_shared<CHttpConnectionGate>(
            CHttpConnectionGate::configured(),
            [&server](int sock, std::string arrived, std::size_t served) {
                return server.serveRequest(sock, std::move(arrived), served);
            },
            refusal(503, server.m_refusalHeaders));
        std::lock_guard lock(server.m_gateMutex);
        server.m_gate = std::move(gate);
    }
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override
    {
        std::shared_ptr<CHttpConnectionGate> gate;
        {
            std::lock_guard lock(m_server.m_gateMutex);
            gate = std::move(m_server.m_gate);
        }
        if (gate) {
            gate->stop();
        }
    }

private:
    CBoundedHttpServer& m_server;
};

CBoundedHttpServer::CBoundedHttpServer(HeaderList refusalHeaders) : m_refusalHeaders(std::move(refusalHeaders))
{
    new_task_queue = [this] { return new CGateQueue(*this); };
}

std::string CBoundedHttpServer::refusal(int status, const HeaderList& headers)
{
    const char* reason = status == 503 ? "Service Unavailable" : CHttpRequestReader::reason(status);
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [name, value] : headers) {
        answer += name + ": " + value + "\r\n";
    }
    answer += "Content-Length: 0\r\nConnection: close\r\n\r\n";
    return answer;
}

std::size_t CBoundedHttpServer::connections()
{
    std::lock_guard lock(m_gateMutex);
    return m_gate ? m_gate->connections() : 0;
}

bool CBoundedHttpServer::process_and_close_socket(socket_t sock)
{
    std::shared_ptr<CHttpConnectionGate> gate;
    {
        std::lock_guard lock(m_gateMutex);
        gate = m_gate;
    }
    if (!gate) {
        ::close(sock);
        return false;
    }
    gate->admit(sock);
    return true;
}

CHttpConnectionGate::SServed CBoundedHttpServer::serveRequest(int sock, std::string arrived, std::size_t served)
{
    const int writeTimeoutMs = milliseconds(write_timeout_sec_, write_timeout_usec_);
    // The gate hands on a request that has arrived whole, or as far as the reader refuses it: the
    // request is cut from those bytes alone, and no worker waits for a client's bytes.
    std::size_t taken = 0;
    CHttpRequestReader reader([&](char* out, std::size_t size) -> ssize_t {
        const std::size_t n = std::min(size, arrived.size() - taken);
        std::memcpy(out, arrived.data() + taken, n);
        taken += n;
        return static_cast<ssize_t>(n);
    });
    // A client that waited for leave to send its body got it from the gate.
    const auto continued = [] { return true; };

    CHttpConnectionGate::SServed result;
    const CHttpRequestReader::SRead read = reader.next(continued);
    if (read.result == CHttpRequestReader::EResult::Closed) {
        spdlog::error("http request of {} bytes handed on before it was whole; its connection is closed",
                      arrived.size());
        return result;
    }
    if (read.result == CHttpRequestReader::EResult::Refused) {
        const std::string answer = refusal(read.status, m_refusalHeaders);
        // The gate drains the connection, so that the client reads this rather than a reset.
        result.drain = writeAll(sock, answer.data(), answer.size(), writeTimeoutMs);
        return result;
    }
    // Like the library: a connection serves at most its keep-alive count of requests.
    const bool last = served + 1 >= keep_alive_max_count_ || svr_sock_ == INVALID_SOCKET;
    CRequestStream stream(sock, read.request, writeTimeoutMs);
    bool closed = false;
    if (!process_request(stream, last, closed, nullptr) || closed || last) {
        return result;
    }
    result.keepOpen = true;
    result.leftover = reader.takeBuffered();
    if (taken < arrived.size()) {
        result.leftover.append(arrived, taken, std::string::npos);
    }
    return result;
}
