// One client's oversized request to the service's HTTP port, of every shape that could make the
// server hold its bytes (a request line or a header line without an end, many header lines, a body
// of each method by its length or chunked): each is refused with its status, the service's peak
// memory grows by less than the device's bound for one message, and the next request is answered.
// The debug settings and the monitor API share the server; each is driven on its own routes.
// Bodies held back hold no worker: with 8 chunked heads and 8 heads that wait for leave to send
// their bodies open, a normal request from another client is answered at once.
#include "support/Eventually.h"
#include "support/LoopbackClient.h"
#include "support/OversizedRequests.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace httpboundse2e {

void expectEveryShapeRefused(const std::string& path, const std::string& normalPath, bool monitor)
{
    const uint16_t httpPort = ServiceProcess::freePort();
    ScopedEnv http{"VORA_HTTP_PORT", std::to_string(httpPort)};
    ScopedEnv monitoring{"VORA_MONITOR", monitor ? std::optional<std::string>("1") : std::nullopt};
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    httplib::Client client("127.0.0.1", httpPort);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    const auto answersNormally = [&] {
        const auto answer = client.Get(normalPath);
        return answer && answer->status == 200;
    };
    ASSERT_TRUE(eventually(answersNormally, std::chrono::seconds(20))) << service.output();

    for (const oversized::SShape& shape : oversized::shapes(path)) {
        SCOPED_TRACE(shape.name);
        const oversized::PeakGrowth growth(service.pid());
        ASSERT_TRUE(growth.started());
        EXPECT_EQ(oversized::send(httpPort, shape), shape.status);
        EXPECT_LT(growth.bytes(), oversized::kMemoryBound) << growth.bytes() / 1024 << " KiB";
        ::testing::Test::RecordProperty(shape.name, std::to_string(growth.bytes() / 1024) + " KiB");
        EXPECT_TRUE(answersNormally()) << service.output();
    }
    EXPECT_EQ(service.stop(), 0) << service.output();
}

}  // namespace httpboundse2e

TEST(HttpRequestBoundsE2E, SettingsServerRefusesEveryOversizedShape)
{
    httpboundse2e::expectEveryShapeRefused("/setParam", "/getParam?spdlog_level=1", false);
}

TEST(HttpRequestBoundsE2E, MonitorApiRefusesEveryOversizedShape)
{
    httpboundse2e::expectEveryShapeRefused("/monitor/health/setSettings", "/monitor/device/cpu", true);
}

TEST(HttpRequestBoundsE2E, HeldBackBodiesHoldNoWorker)
{
    using namespace std::chrono_literals;
    const uint16_t httpPort = ServiceProcess::freePort();
    ScopedEnv http{"VORA_HTTP_PORT", std::to_string(httpPort)};
    // Nobody is closed for slowness while the test runs, however loaded the machine.
    ScopedEnv headLimit{"VORA_HTTP_HEAD_SECONDS", "3600"};
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    httplib::Client client("127.0.0.1", httpPort);
    const auto answersNormally = [&] {
        const auto answer = client.Get("/getParam?spdlog_level=1");
        return answer && answer->status == 200;
    };
    ASSERT_TRUE(eventually(answersNormally, std::chrono::seconds(20))) << service.output();

    // As many of each kind as the server has workers, each from a client of its own.
    const std::string chunkedHead = "POST /setParam HTTP/1.1\r\nHost: device\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string leaveHead =
        "POST /setParam HTTP/1.1\r\nHost: device\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n";
    const timeval bound{std::chrono::duration_cast<std::chrono::seconds>(sanitizer::stretched(60s)).count(), 0};
    std::vector<int> chunked;
    std::vector<int> waitsForLeave;
    for (int i = 0; i < 16; ++i) {
        const int fd = loopbackclient::connectFrom("127.0.0." + std::to_string(20 + i), httpPort);
        ASSERT_GE(fd, 0);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        const std::string& head = i < 8 ? chunkedHead : leaveHead;
        ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
        (i < 8 ? chunked : waitsForLeave).push_back(fd);
    }
    // The service has taken every head that waits for leave: each is given it.
    const std::string leave = "HTTP/1.1 100 Continue\r\n\r\n";
    for (const int fd : waitsForLeave) {
        std::string got(leave.size(), '\0');
        EXPECT_EQ(::recv(fd, got.data(), got.size(), MSG_WAITALL), ssize_t(leave.size()));
        EXPECT_EQ(got, leave);
    }

    // A normal request from another client is answered within 2 s while all of them are open.
    client.set_connection_timeout(2);
    client.set_read_timeout(2);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(answersNormally()) << service.output();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    ::testing::Test::RecordProperty("normal_request_ms", std::to_string(took.count()));
    for (const std::vector<int>* kind : {&chunked, &waitsForLeave}) {
        for (const int fd : *kind) {
            char byte = 0;
            const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            EXPECT_TRUE(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << "open and unanswered";
        }
    }

    // Their bodies, once sent, are served.
    for (const int fd : chunked) {
        ::send(fd, "0\r\n\r\n", 5, MSG_NOSIGNAL);
    }
    for (const int fd : waitsForLeave) {
        ::send(fd, "{}", 2, MSG_NOSIGNAL);
    }
    for (const int fd : chunked) {
        std::string status(9, '\0');
        EXPECT_EQ(::recv(fd, status.data(), status.size(), MSG_WAITALL), 9);
        EXPECT_EQ(status, "HTTP/1.1 ");
        ::close(fd);
    }
    for (const int fd : waitsForLeave) {
        std::string status(9, '\0');
        EXPECT_EQ(::recv(fd, status.data(), status.size(), MSG_WAITALL), 9);
        EXPECT_EQ(status, "HTTP/1.1 ");
        ::close(fd);
    }
    EXPECT_EQ(service.stop(), 0) << service.output();
}
