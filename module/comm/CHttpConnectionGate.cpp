#include "module/comm/CHttpConnectionGate.h"

#include "module/comm/CHttpRequestReader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <spdlog/spdlog.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {
using Clock = std::chrono::steady_clock;
using httptext::equalsNoCase;
using httptext::trimmed;
using Reader = CHttpRequestReader;

// What the gate keeps of one connection's bytes at most: a head at its bounds, a line past them, a
// body and its chunk framing at their bounds. A connection that sends more is handed on, and the
// reader refuses it.
constexpr std::size_t kMostArrived =
    Reader::kMaxHeadBytes + Reader::kMaxLineBytes + Reader::kMaxBodyBytes + Reader::kMaxChunkFramingBytes;

// How far a chunked body has arrived, read as the reader reads it: whole, still awaited, or one the
// reader refuses (a line, the data or the framing past its bound, or malformed framing).
enum class EChunked { Awaited, Whole, Refused };

EChunked chunkedBody(std::string_view body)
{
    std::size_t at = 0;
    std::size_t framing = 0;
    std::size_t data = 0;
    // The next line, line end included; false while it has not ended. A line past its bound is
    // refused whether it has ended or not.
    std::string_view line;
    bool tooLong = false;
    const auto nextLine = [&] {
        const std::size_t limit = std::min(Reader::kMaxLineBytes, Reader::kMaxChunkFramingBytes - framing);
        const std::size_t end = body.find('\n', at);
        const std::size_t length = end == std::string_view::npos ? body.size() - at : end + 1 - at;
        tooLong = length > limit;
        if (tooLong || end == std::string_view::npos) {
            return false;
        }
        line = body.substr(at, length);
        at += length;
        framing += length;
        return true;
    };
    for (;;) {
        if (!nextLine()) {
            return tooLong ? EChunked::Refused : EChunked::Awaited;
        }
        std::size_t size = 0;
        if (!httptext::parseChunkSize(line, Reader::kMaxBodyBytes, size)) {
            return EChunked::Refused;
        }
        if (size == 0) {
            break;
        }
        if (data + size > Reader::kMaxBodyBytes) {
            return EChunked::Refused;
        }
        if (body.size() - at < size + 2) {
            return EChunked::Awaited;
        }
        if (body.substr(at + size, 2) != "\r\n") {
            return EChunked::Refused;
        }
        at += size + 2;
        framing += 2;
        data += size;
    }
    // Trailers, up to the empty line.
    for (;;) {
        if (framing >= Reader::kMaxChunkFramingBytes) {
            return EChunked::Refused;
        }
        if (!nextLine()) {
            return tooLong ? EChunked::Refused : EChunked::Awaited;
        }
        if (line == "\r\n") {
            return EChunked::Whole;
        }
    }
}

std::string clientOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    char host[NI_MAXHOST] = {};
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) !=
            0) {
        return {};
    }
    return host;
}

void setBlocking(int fd, bool blocking)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
    }
}
}  // namespace

CHttpConnectionGate::EProgress CHttpConnectionGate::progress(std::string_view arrived, bool* asksForContinue)
{
    if (asksForContinue != nullptr) {
        *asksForContinue = false;
    }
    // The head as the reader takes it: the request line whatever it holds, then header lines up to
    // a line of CR LF alone. What the reader refuses (a line or a head past its bounds, a malformed
    // or second length, a coding other than chunked, a body past its bound) goes on at once.
    std::size_t at = 0;
    std::size_t contentLength = 0;
    bool lengthKnown = false;
    bool chunked = false;
    bool expectContinue = false;
    for (bool requestLine = true;; requestLine = false) {
        const std::size_t end = arrived.find('\n', at);
        if (end == std::string_view::npos) {
            const bool pastBound =
                arrived.size() - at > Reader::kMaxLineBytes || arrived.size() > Reader::kMaxHeadBytes;
            return pastBound ? EProgress::Ready : EProgress::Head;
        }
        const std::string_view line = arrived.substr(at, end + 1 - at);
        at = end + 1;
        if (line.size() > Reader::kMaxLineBytes || at > Reader::kMaxHeadBytes) {
            return EProgress::Ready;
        }
        if (requestLine) {
            continue;
        }
        if (line == "\r\n") {
            break;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || line.size() < 2 || line.substr(line.size() - 2) != "\r\n") {
            continue;
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1, line.size() - 2 - colon - 1));
        if (equalsNoCase(name, "Content-Length")) {
            std::size_t length = 0;
            if (!httptext::parseLength(value, Reader::kMaxBodyBytes, length) ||
                (lengthKnown && length != contentLength)) {
                return EProgress::Ready;
            }
            lengthKnown = true;
            contentLength = length;
        } else if (equalsNoCase(name, "Transfer-Encoding")) {
            if (!equalsNoCase(value, "chunked")) {
                return EProgress::Ready;
            }
            chunked = true;
        } else if (equalsNoCase(name, "Expect")) {
            expectContinue = equalsNoCase(value, "100-continue");
        }
    }
    // As the reader gives leave: for a body it will read, whether or not the body came unasked.
    if (asksForContinue != nullptr) {
        *asksForContinue = expectContinue && (chunked || (contentLength > 0 && contentLength <= Reader::kMaxBodyBytes));
    }
    const std::string_view body = arrived.substr(at);
    if (chunked) {
        // A length beside the chunked coding frames nothing.
        if (chunkedBody(body) != EChunked::Awaited) {
            return EProgress::Ready;
        }
    } else if (contentLength > Reader::kMaxBodyBytes || body.size() >= contentLength) {
        return EProgress::Ready;
    }
    return EProgress::Body;
}

CHttpConnectionGate::SLimits CHttpConnectionGate::configured()
{
    SLimits limits;
    if (const char* text = std::getenv("VORA_HTTP_HEAD_SECONDS"); text != nullptr && *text != '\0') {
        unsigned seconds = 0;
        const std::string_view view(text);
        const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), seconds);
        if (error == std::errc() && end == view.data() + view.size() && seconds > 0) {
            limits.headLimit = std::chrono::seconds(seconds);
            limits.requestLimit = std::max(limits.requestLimit, limits.headLimit);
        } else {
            spdlog::error("VORA_HTTP_HEAD_SECONDS \"{}\" is not a number of seconds, {} s is used", view,
                          std::chrono::duration_cast<std::chrono::seconds>(limits.headLimit).count());
        }
    }
    return limits;
}

CHttpConnectionGate::CHttpConnectionGate(SLimits limits, Serve serve, std::string doorRefusal)
    : m_limits(limits), m_serve(std::move(serve)), m_doorRefusal(std::move(doorRefusal))
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll < 0 || m_wakeFd < 0) {
        spdlog::error("http gate: no epoll or eventfd: {}", std::strerror(errno));
        m_stopping = true;
        return;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_wakeFd;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &event);
    m_gateThread = std::thread([this] { gateLoop(); });
    for (std::size_t i = 0; i < std::max<std::size_t>(1, m_limits.workers); ++i) {
        m_workers.emplace_back([this] { workerLoop(); });
    }
}

CHttpConnectionGate::~CHttpConnectionGate()
{
    stop();
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
    if (m_epoll >= 0) {
        ::close(m_epoll);
    }
}

void CHttpConnectionGate::stop()
{
    m_stopping = true;
    wake();
    {
        std::lock_guard lock(m_workMutex);
        m_workReady.notify_all();
    }
    if (m_gateThread.joinable()) {
        m_gateThread.join();
    }
    for (std::thread& worker : m_workers) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    m_workers.clear();
    // What nobody will take any more.
    std::vector<SConn> left;
    {
        std::lock_guard lock(m_inboxMutex);
        left.swap(m_inbox);
    }
    {
        std::lock_guard lock(m_workMutex);
        left.insert(left.end(), m_work.begin(), m_work.end());
        m_work.clear();
    }
    for (const SConn& conn : left) {
        ::close(conn.fd);
        release(conn.client);
    }
}

std::size_t CHttpConnectionGate::connections() const
{
    std::lock_guard lock(m_countMutex);
    return m_total;
}

void CHttpConnectionGate::admit(int fd)
{
    SConn conn;
    conn.fd = fd;
    conn.client = clientOf(fd);
    conn.since = Clock::now();
    bool admitted = false;
    {
        std::lock_guard lock(m_countMutex);
        std::size_t& ofClient = m_perClient[conn.client];
        admitted = !m_stopping.load() && m_total < m_limits.maxConnections && ofClient < m_limits.maxPerClient;
        if (admitted) {
            ++m_total;
            ++ofClient;
        } else if (ofClient == 0) {
            m_perClient.erase(conn.client);
        }
    }
    if (!admitted) {
        // Small enough for any socket buffer: it never waits.
        ::send(fd, m_doorRefusal.data(), m_doorRefusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        logRefusal("http connection of " + conn.client + " refused: " + std::to_string(m_limits.maxConnections) +
                   " in all or " + std::to_string(m_limits.maxPerClient) + " per client are open");
        return;
    }
    {
        std::lock_guard lock(m_inboxMutex);
        m_inbox.push_back(std::move(conn));
    }
    wake();
}

void CHttpConnectionGate::wake()
{
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
}

void CHttpConnectionGate::release(const std::string& client)
{
    std::lock_guard lock(m_countMutex);
    if (m_total > 0) {
        --m_total;
    }
    const auto found = m_perClient.find(client);
    if (found != m_perClient.end() && --found->second == 0) {
        m_perClient.erase(found);
    }
}

void CHttpConnectionGate::logRefusal(const std::string& what)
{
    std::lock_guard lock(m_logMutex);
    const auto now = Clock::now();
    if (now - m_lastLog < std::chrono::seconds(1)) {
        ++m_unlogged;
        return;
    }
    if (m_unlogged != 0) {
        spdlog::warn("{} ({} more since the last line)", what, m_unlogged);
    } else {
        spdlog::warn("{}", what);
    }
    m_lastLog = now;
    m_unlogged = 0;
}

void CHttpConnectionGate::gateLoop()
{
    try {
        std::array<epoll_event, 64> events{};
        while (!m_stopping.load()) {
            std::vector<SConn> incoming;
            {
                std::lock_guard lock(m_inboxMutex);
                incoming.swap(m_inbox);
            }
            for (SConn& conn : incoming) {
                enter(std::move(conn));
            }
            // Close what ran out of time, and wait no longer than the next deadline.
            const auto now = Clock::now();
            auto next = now + std::chrono::seconds(1);
            std::vector<int> late;
            std::vector<int> drained;
            for (const auto& [fd, conn] : m_waiting) {
                const bool headWhole = conn.stage == EProgress::Body;
                const auto limit =
                    conn.draining ? m_limits.drainLimit : (headWhole ? m_limits.requestLimit : m_limits.headLimit);
                const auto deadline = conn.since + limit;
                if (deadline <= now) {
                    (conn.draining ? drained : late).push_back(fd);
                } else {
                    next = std::min(next, deadline);
                }
            }
            for (const int fd : late) {
                closeConn(fd, "sent no whole request in time");
            }
            // A refused client was told why; its end needs no line of its own.
            for (const int fd : drained) {
                closeConn(fd, nullptr);
            }
            const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
            const int ready = ::epoll_wait(m_epoll, events.data(), int(events.size()), int(waitMs));
            for (int i = 0; i < ready; ++i) {
                const int fd = events[std::size_t(i)].data.fd;
                if (fd == m_wakeFd) {
                    uint64_t count = 0;
                    [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &count, sizeof count);
                    continue;
                }
                readFrom(fd);
            }
        }
    } catch (const std::exception& e) {
        spdlog::error("http gate stopped: {}", e.what());
    } catch (...) {
        spdlog::error("http gate stopped by an unknown exception");
    }
    for (const auto& [fd, conn] : m_waiting) {
        ::close(fd);
        release(conn.client);
    }
    m_waiting.clear();
}

void CHttpConnectionGate::enter(SConn conn)
{
    const int fd = conn.fd;
    setBlocking(fd, false);
    SConn& entered = m_waiting[fd] = std::move(conn);
    if (!entered.draining) {
        if (!advance(entered)) {
            return;
        }
        if (entered.stage == EProgress::Ready) {
            handOver(fd);
            return;
        }
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
        closeConn(fd, "cannot be watched");
    }
}

bool CHttpConnectionGate::advance(SConn& conn)
{
    bool asksForContinue = false;
    conn.stage = conn.arrived.size() > kMostArrived ? EProgress::Ready : progress(conn.arrived, &asksForContinue);
    if (asksForContinue && !conn.continued) {
        // A client that waits for leave gets it here, once its head is whole, so that its body is
        // waited for without a worker (and before the answer, when the body came unasked). The
        // socket's buffer has room for so few bytes unless the client reads nothing of what it
        // is sent; such a client is let go.
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        const ssize_t sent = ::send(conn.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent != static_cast<ssize_t>(kContinue.size())) {
            closeConn(conn.fd, "could not be sent 100 Continue");
            return false;
        }
        conn.continued = true;
    }
    return true;
}

void CHttpConnectionGate::readFrom(int fd)
{
    const auto found = m_waiting.find(fd);
    if (found == m_waiting.end()) {
        return;
    }
    if (found->second.draining) {
        drainFrom(fd);
        return;
    }
    std::string& arrived = found->second.arrived;
    std::array<char, 16384> chunk{};
    for (;;) {
        const std::size_t room = kMostArrived + 1 - std::min(arrived.size(), kMostArrived + 1);
        if (room == 0) {
            break;
        }
        const ssize_t got = ::recv(fd, chunk.data(), std::min(room, chunk.size()), 0);
        if (got > 0) {
            arrived.append(chunk.data(), std::size_t(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        // The client closed or failed before its request was whole.
        closeConn(fd, nullptr);
        return;
    }
    if (advance(found->second) && found->second.stage == EProgress::Ready) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        handOver(fd);
    }
}

void CHttpConnectionGate::drainFrom(int fd)
{
    // A few reads a turn, so that a client that sends as fast as it can keeps the gate from no
    // other connection; what is left wakes the gate again.
    std::array<char, 16384> sink{};
    for (int reads = 0; reads < 4; ++reads) {
        const ssize_t got = ::recv(fd, sink.data(), sink.size(), 0);
        if (got > 0) {
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // The client has closed (or failed) after its refusal.
        closeConn(fd, nullptr);
        return;
    }
}

void CHttpConnectionGate::handOver(int fd)
{
    const auto found = m_waiting.find(fd);
    if (found == m_waiting.end()) {
        return;
    }
    SConn conn = std::move(found->second);
    m_waiting.erase(found);
    setBlocking(fd, true);
    std::lock_guard lock(m_workMutex);
    m_work.push_back(std::move(conn));
    m_workReady.notify_one();
}

void CHttpConnectionGate::closeConn(int fd, const char* why)
{
    const auto found = m_waiting.find(fd);
    if (found == m_waiting.end()) {
        return;
    }
    if (why != nullptr) {
        logRefusal("http connection of " + found->second.client + " closed: " + why);
    }
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    release(found->second.client);
    m_waiting.erase(found);
}

void CHttpConnectionGate::workerLoop()
{
    for (;;) {
        SConn conn;
        {
            std::unique_lock lock(m_workMutex);
            m_workReady.wait(lock, [this] { return m_stopping.load() || !m_work.empty(); });
            if (m_stopping.load()) {
                return;
            }
            conn = std::move(m_work.front());
            m_work.pop_front();
        }
        SServed served;
        try {
            served = m_serve(conn.fd, std::move(conn.arrived), conn.served);
        } catch (const std::exception& e) {
            spdlog::error("http request of {} failed: {}", conn.client, e.what());
            served = {};
        } catch (...) {
            spdlog::error("http request of {} failed", conn.client);
            served = {};
        }
        if (m_stopping.load() || (!served.keepOpen && !served.drain)) {
            ::close(conn.fd);
            release(conn.client);
            continue;
        }
        if (served.drain) {
            // The refusal has been written: the client gets our end, and the gate drops what it
            // still sends until the drain limit.
            ::shutdown(conn.fd, SHUT_WR);
            conn.draining = true;
            conn.arrived.clear();
            conn.since = Clock::now();
            {
                std::lock_guard lock(m_inboxMutex);
                m_inbox.push_back(std::move(conn));
            }
            wake();
            continue;
        }
        conn.arrived = std::move(served.leftover);
        conn.served += 1;
        conn.continued = false;
        conn.since = Clock::now();
        {
            std::lock_guard lock(m_inboxMutex);
            m_inbox.push_back(std::move(conn));
        }
        wake();
    }
}
