// Refused HTTP requests hold no worker: 32 clients of one address, each refused and holding its
// connection open (a request line past its bound, a chunk size far past the body bound, 1-byte
// chunks past the framing bound), do not keep a GET from another address waiting; each of them
// reads its refusal.
#include "support/Eventually.h"
#include "support/LoopbackClient.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace httpdraine2e {

using namespace std::chrono_literals;

std::string oneByteChunks(std::size_t count)
{
    std::string chunks;
    chunks.reserve(count * 6);
    for (std::size_t i = 0; i < count; ++i) {
        chunks += "1\r\nc\r\n";
    }
    return chunks;
}

}  // namespace httpdraine2e

TEST(HttpRefusalDrainE2E, RefusedRequestsHeldOpenKeepNoOtherClientWaiting)
{
    using namespace httpdraine2e;
    const uint16_t httpPort = ServiceProcess::freePort();
    ScopedEnv http{"VORA_HTTP_PORT", std::to_string(httpPort)};
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    httplib::Client client("127.0.0.1", httpPort);
    client.set_connection_timeout(20);
    client.set_read_timeout(20);
    const auto answersNormally = [&] {
        const auto answer = client.Get("/getParam?spdlog_level=1");
        return answer && answer->status == 200;
    };
    ASSERT_TRUE(eventually(answersNormally, std::chrono::seconds(20))) << service.output();

    const std::string chunkedHead = "POST /setParam HTTP/1.1\r\nHost: device\r\nTransfer-Encoding: chunked\r\n\r\n";
    const struct {
        const char* name;
        std::string request;
        const char* status;
    } rows[] = {
        // Past the 8 KiB bound of a request line, never ended.
        {"request line past its bound", "GET /getParam?" + std::string(9 * 1024, 'a'), "414"},
        {"chunk size past the body bound", chunkedHead + "FFFFFFFFFFFF\r\n", "413"},
        // 5 bytes of framing per byte of data: the 64 KiB of framing end it long before its data.
        {"1-byte chunks past the framing bound", chunkedHead + oneByteChunks(14000), "413"},
    };
    const timeval bound{std::chrono::duration_cast<std::chrono::seconds>(sanitizer::stretched(60s)).count(), 0};
    int address = 2;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The per-client bound: 32 from one address.
        std::vector<int> refused;
        const std::string from = "127.0.0." + std::to_string(address++);
        for (int i = 0; i < 32; ++i) {
            const int fd = loopbackclient::connectFrom(from, httpPort);
            ASSERT_GE(fd, 0);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
            ASSERT_EQ(::send(fd, row.request.data(), row.request.size(), MSG_NOSIGNAL), ssize_t(row.request.size()));
            refused.push_back(fd);
        }
        // The refusals have begun: the workers have taken the first of them.
        std::vector<pollfd> watched;
        for (const int fd : refused) {
            watched.push_back({fd, POLLIN, 0});
        }
        ASSERT_GT(::poll(watched.data(), watched.size(), int(std::chrono::milliseconds(bound.tv_sec * 1000).count())),
                  0);

        const auto asked = std::chrono::steady_clock::now();
        EXPECT_TRUE(answersNormally()) << service.output();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
        EXPECT_LT(took, sanitizer::stretched(1000ms));
        ::testing::Test::RecordProperty(std::string(row.name) + " get_ms", std::to_string(took.count()));

        // Each refused client, still holding its connection, reads its refusal.
        const std::string expected = std::string("HTTP/1.1 ") + row.status;
        for (const int fd : refused) {
            std::string got(expected.size(), '\0');
            EXPECT_EQ(::recv(fd, got.data(), got.size(), MSG_WAITALL), ssize_t(expected.size()));
            EXPECT_EQ(got, expected);
            ::close(fd);
        }
    }
    EXPECT_EQ(service.stop(), 0) << service.output();
}
