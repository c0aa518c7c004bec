// The HTTP server's gate: a request goes to a worker only once it has arrived whole, body included
// (by its length or chunked; one that waits for leave is given it by the gate), or once it is past a
// bound, for the reader to refuse; connections past the bounds in all or per client are answered
// 503 at the door; a connection whose head or whole request is not in by its own limit is closed
// without a worker, while the others are served.
#include "module/comm/CHttpConnectionGate.h"
#include "support/Eventually.h"
#include "support/LoopbackClient.h"
#include "support/SanitizerSlowdown.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Progress = CHttpConnectionGate::EProgress;
using namespace std::chrono_literals;

TEST(HttpConnectionGate, ARequestGoesOnOnceWholeOrOnceTheReaderMustRefuseIt)
{
    const std::string line = "POST /setParam HTTP/1.1\r\n";
    const struct {
        std::string arrived;
        Progress expected;
    } cases[] = {
        {"", Progress::Head},
        {"GET / HTTP/1.1\r\nHost: a\r\n", Progress::Head},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", Progress::Ready},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\nGET / HT", Progress::Ready},
        // A bare LF line is a header line that does not count, not the head's end.
        {"GET / HTTP/1.1\r\n\n", Progress::Head},
        {line + "content-length: 5\r\n\r\nabcd", Progress::Body},
        {line + "Content-Length:  5 \r\n\r\nabcde", Progress::Ready},
        {line + "Content-Length: 0\r\n\r\n", Progress::Ready},
        {line + "Content-Length: 5\r\nExpect: 100-continue\r\n\r\n", Progress::Body},
        {line + "Content-Length: 5\r\nExpect: 100-continue\r\n\r\nabcde", Progress::Ready},
        // A chunked body: whole once its last chunk and trailers have ended.
        {line + "Transfer-Encoding: chunked\r\n\r\n", Progress::Body},
        {line + "Transfer-Encoding: chunked\r\n\r\n3\r\na\nc\r\n", Progress::Body},
        {line + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\na\nc\r\n0\r\n", Progress::Body},
        {line + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nT: 1\r\n", Progress::Body},
        {line + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", Progress::Ready},
        {line + "transfer-encoding: chunked\r\n\r\n0\r\nT: 1\r\n\r\n", Progress::Ready},
        // A length beside the chunked coding frames nothing, even one past the body bound.
        {line + "Content-Length: 99999\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n", Progress::Body},
        // For the reader to refuse: a length past the body bound, a malformed or a second length,
        // a line or a head past its bound.
        {line + "Content-Length: 65537\r\n\r\n", Progress::Ready},
        {line + "Content-Length: 5x\r\n\r\n", Progress::Ready},
        {line + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", Progress::Ready},
        // ... a coding other than chunked, malformed chunk framing, chunk data past the body bound,
        // a chunk-size line past its bound, ended or not.
        {line + "Transfer-Encoding: gzip\r\n\r\n", Progress::Ready},
        {line + "Transfer-Encoding: chunked\r\n\r\nxyz\r\n", Progress::Ready},
        {line + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcde", Progress::Ready},
        {line + "Transfer-Encoding: chunked\r\n\r\n10001\r\n", Progress::Ready},
        {line + "Transfer-Encoding: chunked\r\n\r\n8000\r\n" + std::string(0x8000, 'a') + "\r\n8001\r\n",
         Progress::Ready},
        {line + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(8 * 1024, 'e'), Progress::Ready},
        {"GET /" + std::string(8 * 1024, 'a'), Progress::Ready},
        {"GET / HTTP/1.1\r\nX: " + std::string(8 * 1024, 'a') + "\r\n", Progress::Ready},
        {"GET / HTTP/1.1\r\n" +
             [] {
                 std::string many;
                 for (int i = 0; i < 20; ++i) {
                     many += "X: " + std::string(4000, 'a') + "\r\n";
                 }
                 return many;
             }(),
         Progress::Ready},
        // A line not yet ended that takes the head past its bound.
        {"GET / HTTP/1.1\r\n" +
             [] {
                 std::string many;
                 for (int i = 0; i < 16; ++i) {
                     many += "X: " + std::string(4000, 'a') + "\r\n";
                 }
                 return many + "Y: " + std::string(2000, 'a');
             }(),
         Progress::Ready},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CHttpConnectionGate::progress(c.arrived), c.expected) << c.arrived.substr(0, 80);
    }

    // A head that asks for leave before a body the reader will read gets "100 Continue", even once
    // the body has come unasked; one refused at its head, or without a body, does not.
    const struct {
        std::string arrived;
        bool waits;
    } leave[] = {
        {line + "Content-Length: 5\r\nExpect: 100-continue\r\n\r\n", true},
        {line + "Transfer-Encoding: chunked\r\nexpect:  100-Continue \r\n\r\n", true},
        {line + "Content-Length: 5\r\n\r\n", false},
        {line + "Content-Length: 5\r\nExpect: 100-continue\r\n\r\nabcde", true},
        {line + "Content-Length: 0\r\nExpect: 100-continue\r\n\r\n", false},
        {line + "Content-Length: 65537\r\nExpect: 100-continue\r\n\r\n", false},
        {line + "Expect: 100-continue\r\nContent-Length: 5\r\n", false},
    };
    for (const auto& c : leave) {
        bool waits = !c.waits;
        CHttpConnectionGate::progress(c.arrived, &waits);
        EXPECT_EQ(waits, c.waits) << c.arrived;
    }
}

// A loopback listener whose accepted connections go to a gate; the gate's workers answer "OK" and
// the request's first line, and close; a request whose method is BAD they refuse as the server does
// ("REFUSED" and the first line), for the gate to drain.
class GateRoad : public ::testing::Test {
protected:
    void open(CHttpConnectionGate::SLimits limits)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(m_listener, 64), 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_gate = std::make_unique<CHttpConnectionGate>(
            limits,
            [this](int fd, std::string arrived, std::size_t) {
                ++m_served;
                const bool refused = arrived.rfind("BAD ", 0) == 0;
                const std::string answer = (refused ? "REFUSED " : "OK ") + arrived.substr(0, arrived.find('\r'));
                ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                CHttpConnectionGate::SServed served;
                served.drain = refused;
                return served;
            },
            "HTTP/1.1 503 Service Unavailable\r\n\r\n");
    }
    void TearDown() override
    {
        if (m_gate) {
            m_gate->stop();
        }
        for (const int fd : m_clients) {
            ::close(fd);
        }
        if (m_listener >= 0) {
            ::close(m_listener);
        }
    }
    // A client from `from`, accepted and handed to the gate.
    int client(const std::string& from)
    {
        const int fd = loopbackclient::connectFrom(from, m_port);
        EXPECT_GE(fd, 0);
        m_gate->admit(::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC));
        m_clients.push_back(fd);
        return fd;
    }
    // What the server sent until it closed the connection; "(open)" appended when it did not close
    // within a bound far beyond any load.
    static std::string untilClosed(int fd)
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + sanitizer::stretched(60s);
        for (;;) {
            pollfd watched{fd, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&watched, 1, int(left.count())) <= 0) {
                return got + "(open)";
            }
            char buffer[512];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return got;
            }
            got.append(buffer, std::size_t(n));
        }
    }
    // Whether `bytes` more can be sent on `fd` within a bound far beyond any load: true only when the
    // other end reads them.
    static bool sendsThrough(int fd, std::size_t bytes)
    {
        const std::string block(64 * 1024, 'x');
        const auto end = std::chrono::steady_clock::now() + sanitizer::stretched(60s);
        while (bytes > 0) {
            pollfd watched{fd, POLLOUT, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&watched, 1, int(left.count())) <= 0) {
                return false;
            }
            const ssize_t sent = ::send(fd, block.data(), std::min(block.size(), bytes), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            if (sent <= 0) {
                return false;
            }
            bytes -= std::size_t(sent);
        }
        return true;
    }
    static void send(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::unique_ptr<CHttpConnectionGate> m_gate;
    std::vector<int> m_clients;
    std::atomic<int> m_served{0};
};

TEST_F(GateRoad, ConnectionsPastTheBoundsInAllOrPerClientAreRefusedAtTheDoor)
{
    CHttpConnectionGate::SLimits limits;
    limits.maxConnections = 3;
    limits.maxPerClient = 2;
    limits.headLimit = std::chrono::hours(1);
    open(limits);
    const int a1 = client("127.0.0.2");
    client("127.0.0.2");
    const int a3 = client("127.0.0.2");
    EXPECT_EQ(untilClosed(a3), "HTTP/1.1 503 Service Unavailable\r\n\r\n") << "a third of one client";
    client("127.0.0.3");
    const int b2 = client("127.0.0.3");
    EXPECT_EQ(untilClosed(b2), "HTTP/1.1 503 Service Unavailable\r\n\r\n") << "a fourth in all";
    EXPECT_EQ(m_gate->connections(), 3u);

    // A connection served and closed makes room.
    send(a1, "GET /one HTTP/1.1\r\n\r\n");
    EXPECT_EQ(untilClosed(a1), "OK GET /one HTTP/1.1");
    // The gate lets go of it just after its client saw the close.
    ASSERT_TRUE(eventually([&] { return m_gate->connections() == 2u; }, std::chrono::seconds(30)))
        << m_gate->connections() << " connections held";
    const int c1 = client("127.0.0.4");
    send(c1, "GET /two HTTP/1.1\r\n\r\n");
    EXPECT_EQ(untilClosed(c1), "OK GET /two HTTP/1.1");
    EXPECT_EQ(m_served, 2);
}

TEST_F(GateRoad, ARequestNotWholeInTimeIsClosedWithoutAWorkerWhileOthersAreServed)
{
    CHttpConnectionGate::SLimits limits;
    limits.workers = 1;
    limits.headLimit = 300ms;
    limits.requestLimit = 300ms;
    open(limits);
    const int trickler = client("127.0.0.2");
    send(trickler, "GET / HTTP/1.1\r\nX: a");
    const int bodyLate = client("127.0.0.2");
    send(bodyLate, "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nab");
    // The one worker serves a whole request while the two wait.
    const int whole = client("127.0.0.3");
    send(whole, "POST /w HTTP/1.1\r\nContent-Length: 2\r\n\r\nab");
    EXPECT_EQ(untilClosed(whole), "OK POST /w HTTP/1.1");
    EXPECT_EQ(untilClosed(trickler), "") << "closed, never answered";
    EXPECT_EQ(untilClosed(bodyLate), "");
    EXPECT_EQ(m_served, 1);
    // The gate lets go of a connection just after its client saw the close.
    EXPECT_TRUE(eventually([&] { return m_gate->connections() == 0u; }, std::chrono::seconds(30)))
        << m_gate->connections() << " connections still held";
}

// The head and the whole request have limits of their own: a head not whole by the head limit is
// closed, while bodies of every kind (by length, chunked, and one that waits for leave, which the
// gate gives) wait past it for the request limit, without the one worker, and are served once
// whole.
TEST_F(GateRoad, HeadsAndBodiesEachHaveTheirOwnLimit)
{
    CHttpConnectionGate::SLimits limits;
    limits.workers = 1;
    limits.headLimit = 300ms;
    limits.requestLimit = std::chrono::hours(1);
    open(limits);
    const int byLength = client("127.0.0.2");
    send(byLength, "POST /length HTTP/1.1\r\nContent-Length: 4\r\n\r\nab");
    const int chunked = client("127.0.0.2");
    send(chunked, "POST /chunked HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n");
    const int waitsForLeave = client("127.0.0.3");
    send(waitsForLeave, "POST /leave HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n");
    // Came after them all: once it is closed, each of them has waited longer than a head may.
    const int trickler = client("127.0.0.4");
    send(trickler, "GET / HTTP/1.1\r\nX: a");
    EXPECT_EQ(untilClosed(trickler), "") << "closed by the head limit, never answered";

    const std::string leave = "HTTP/1.1 100 Continue\r\n\r\n";
    const timeval bound{std::chrono::duration_cast<std::chrono::seconds>(sanitizer::stretched(60s)).count(), 0};
    ::setsockopt(waitsForLeave, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    std::string got(leave.size(), '\0');
    EXPECT_EQ(::recv(waitsForLeave, got.data(), got.size(), MSG_WAITALL), ssize_t(leave.size()));
    EXPECT_EQ(got, leave);
    EXPECT_EQ(m_served, 0);
    // The one worker serves another client's whole request while the bodies are awaited.
    const int whole = client("127.0.0.5");
    send(whole, "GET /w HTTP/1.1\r\n\r\n");
    EXPECT_EQ(untilClosed(whole), "OK GET /w HTTP/1.1");

    send(byLength, "cd");
    send(chunked, "0\r\n\r\n");
    send(waitsForLeave, "ab");
    EXPECT_EQ(untilClosed(byLength), "OK POST /length HTTP/1.1");
    EXPECT_EQ(untilClosed(chunked), "OK POST /chunked HTTP/1.1");
    EXPECT_EQ(untilClosed(waitsForLeave), "OK POST /leave HTTP/1.1");
    EXPECT_EQ(m_served, 4);
}

// A refused connection goes back to the gate: the client reads its refusal and our end, the gate
// reads and drops whatever it still sends (more than any socket buffer holds) without the one
// worker, which serves the others meanwhile, and the connection counts towards the bounds until
// its client closes.
TEST_F(GateRoad, ARefusedConnectionIsDrainedByTheGateWhileTheWorkerServesOthers)
{
    CHttpConnectionGate::SLimits limits;
    limits.workers = 1;
    limits.maxConnections = 4;
    limits.maxPerClient = 2;
    limits.headLimit = std::chrono::hours(1);
    limits.drainLimit = std::chrono::hours(1);
    open(limits);
    const int first = client("127.0.0.2");
    send(first, "BAD /1 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(untilClosed(first), "REFUSED BAD /1 HTTP/1.1");
    const int second = client("127.0.0.2");
    send(second, "BAD /2 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(untilClosed(second), "REFUSED BAD /2 HTTP/1.1");
    // Both keep sending after their refusal: far more than the sockets hold, so the gate reads it.
    EXPECT_TRUE(sendsThrough(first, 32u << 20)) << "the refused client's bytes are not read";
    EXPECT_TRUE(sendsThrough(second, 32u << 20));

    const int other = client("127.0.0.3");
    send(other, "GET /w HTTP/1.1\r\n\r\n");
    EXPECT_EQ(untilClosed(other), "OK GET /w HTTP/1.1") << "the one worker is held";
    ASSERT_TRUE(eventually([&] { return m_gate->connections() == 2u; }, std::chrono::seconds(30)))
        << m_gate->connections() << " connections held";
    // The draining two are the client's share: a third of it is refused at the door.
    const int third = client("127.0.0.2");
    EXPECT_EQ(untilClosed(third), "HTTP/1.1 503 Service Unavailable\r\n\r\n");

    // A client that closes after its refusal is let go.
    ::shutdown(first, SHUT_WR);
    EXPECT_TRUE(eventually([&] { return m_gate->connections() == 1u; }, std::chrono::seconds(30)))
        << m_gate->connections() << " connections held";
    EXPECT_EQ(m_served, 3);
}

// A refused client that never closes is let go at the drain limit, the head limit aside.
TEST_F(GateRoad, ARefusedConnectionIsClosedAtTheDrainLimit)
{
    CHttpConnectionGate::SLimits limits;
    limits.headLimit = std::chrono::hours(1);
    limits.drainLimit = 300ms;
    open(limits);
    const int refused = client("127.0.0.2");
    const int waiting = client("127.0.0.3");
    send(refused, "BAD / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(untilClosed(refused), "REFUSED BAD / HTTP/1.1");
    EXPECT_TRUE(eventually([&] { return m_gate->connections() == 1u; }, std::chrono::seconds(30)))
        << m_gate->connections() << " connections held";
    // Its further bytes now meet a closed socket.
    char byte = 'x';
    ::send(refused, &byte, 1, MSG_NOSIGNAL);
    EXPECT_TRUE(eventually([&] { return ::send(refused, &byte, 1, MSG_NOSIGNAL) < 0; }, std::chrono::seconds(30)));
    // The other connection, which has sent nothing, is still waiting.
    send(waiting, "GET /late HTTP/1.1\r\n\r\n");
    EXPECT_EQ(untilClosed(waiting), "OK GET /late HTTP/1.1");
}

}  // namespace
