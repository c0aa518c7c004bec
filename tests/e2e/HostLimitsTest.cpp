// What many connections from one host of the network can take from everybody else, with the whole
// program: connections beyond the host's limit are closed at the door, what the kept ones queue stays
// within the bound on queued commands, and the host's connections share one turn, so another host's
// query waits for at most one of its commands. The hosts of the network come from an address on the
// loopback of a private network namespace; the tests skip, saying why, where one cannot be made.
#include "platform/fd/UniqueFd.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/HostFloods.h"
#include "support/LittleEndianBytes.h"
#include "support/NetworkHost.h"
#include "support/OversizedRequests.h"
#include "support/PrivateNetwork.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using hostfloods::allowDescriptors;
using lebytes::le;
using namespace std::chrono_literals;

// Whether the service answers a heartbeat on `fd`; false when it closed the connection.
bool answersHeartbeat(int fd)
{
    if (::send(fd, networkhost::kHeartbeat.data(), networkhost::kHeartbeat.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(networkhost::kHeartbeat.size())) {
        return false;
    }
    Bytes reply(networkhost::kHeartbeatReply.size());
    std::size_t got = 0;
    while (got < reply.size()) {
        const ssize_t n = ::recv(fd, reply.data() + got, reply.size() - got, 0);
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return reply == networkhost::kHeartbeatReply;
}

// Whether another host (a local program) is answered: a heartbeat, and a query for an answer id
// nobody serves (the bare 8-byte answer 0x00F1).
bool answersAnotherHost(uint16_t port)
{
    HostConnection local(port);
    if (!local.send(networkhost::kHeartbeat) || local.receive(8) != networkhost::kHeartbeatReply ||
        !local.send(queryFrame(0x7FFF, 0x00, 7))) {
        return false;
    }
    const Bytes answer = local.receive(8, sanitizer::stretched(std::chrono::seconds(30)));
    return answer.size() == 8 && le(answer, 0, 2) == 0x00F1;
}

// Runs `body` inside a private network whose loopback also carries 10.77.0.1; why it could not, or empty.
std::string withNetworkHost(const std::function<void(in_addr_t)>& body)
{
    std::string skipped;
    const std::string failure = runInPrivateNetwork([&] {
        in_addr_t address = 0;
        skipped = networkhost::addNetworkAddress(address);
        if (skipped.empty()) {
            body(address);
        }
    });
    return failure + skipped;
}

}  // namespace

// 600 connections from one host of the network, each kept one queuing link checks: the host keeps
// 32 of them (the default limit per host), the rest are closed at the door with one log line, the
// service still answers another host, and its resident memory grows by far less than 100 MB.
TEST(HostLimits, SixHundredConnectionsFromOneHostAreHeldToItsLimitAndTheServiceAnswersOthers)
{
    static constexpr std::size_t kConnections = 600;
    static constexpr std::size_t kPerHost = 32;
    allowDescriptors(4 * kConnections);
    const std::string skipped = withNetworkHost([](in_addr_t address) {
        CChassisSimulator sim{demoChassis()};
        ASSERT_TRUE(sim.valid());
        ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
        ServiceProcess service;
        const uint16_t port = service.startUntilReady(60s);
        ASSERT_NE(port, 0) << service.output();
        ASSERT_TRUE(answersAnotherHost(port)) << service.output();
        const oversized::PeakGrowth growth(service.pid());
        ASSERT_TRUE(growth.started());

        std::vector<UniqueFd> hosts;
        for (std::size_t i = 0; i < kConnections; ++i) {
            hosts.push_back(networkhost::connectFrom(address, port, sanitizer::stretched(std::chrono::seconds(10))));
            ASSERT_GE(hosts.back().get(), 0) << "connection " << i;
        }
        std::vector<int> kept;
        for (const UniqueFd& host : hosts) {
            if (answersHeartbeat(host.get())) {
                kept.push_back(host.get());
            }
        }
        EXPECT_EQ(kept.size(), kPerHost);

        // 1,000 link checks each (20 KB on the wire, about 400 KB in a queue that counted only
        // wire bytes), as much as the sockets take.
        const Bytes checks = networkhost::linkChecks(1000);
        for (const UniqueFd& host : hosts) {
            static_cast<void>(::send(host.get(), checks.data(), checks.size(), MSG_NOSIGNAL | MSG_DONTWAIT));
        }
        EXPECT_TRUE(answersAnotherHost(port)) << service.output();

        const std::uint64_t bound = (100ull << 20) * (sanitizer::kSlowdown > 1 ? 4 : 1);
        EXPECT_LT(growth.bytes(), bound);
        ::testing::Test::RecordProperty("peak_growth_bytes", std::to_string(growth.bytes()));
        const std::string output = service.output();
        std::size_t lines = 0;
        for (std::size_t at = output.find("refused: 32 connections from that host"); at != std::string::npos;
             at = output.find("refused: 32 connections from that host", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, 1u) << "one line for " << kConnections - kept.size() << " refusals";
        hosts.clear();
        EXPECT_EQ(service.stop(), 0);
    });
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}

// 110 connections of one host of the network each queue link checks (40 ms each on the host-frame
// thread). Another host's query waits for at most one of them: between that host's arrival and its
// query being run, the log shows a few link checks, not one per busy connection.
TEST(HostLimits, OneHostsManyConnectionsDelayAnotherHostsQueryByOneCommand)
{
    static constexpr std::size_t kConnections = 110;
    allowDescriptors(4 * kConnections);
    ScopedEnv perHost{"VORA_HOST_CONNECTIONS_PER_HOST", std::to_string(kConnections)};
    const std::string skipped = withNetworkHost([](in_addr_t address) {
        ServiceProcess service;
        ASSERT_TRUE(service.start());
        const uint16_t port = service.waitListening();
        ASSERT_NE(port, 0) << service.output();

        std::vector<UniqueFd> busy;
        const Bytes checks = networkhost::linkChecks(3);
        for (std::size_t i = 0; i < kConnections; ++i) {
            busy.push_back(networkhost::connectFrom(address, port, sanitizer::stretched(std::chrono::seconds(10))));
            ASSERT_GE(busy.back().get(), 0) << "connection " << i;
            ASSERT_EQ(::send(busy.back().get(), checks.data(), checks.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(checks.size()));
            // Answered once the loop has read (and queued) the checks before it.
            ASSERT_TRUE(answersHeartbeat(busy.back().get())) << "connection " << i << "\n" << service.output();
        }
        ASSERT_TRUE(answersAnotherHost(port)) << service.output();

        // The other host's arrival (its accept) and its query in the log, and the link checks begun
        // in between: the one running may end and one more begin, and a few more may pass while
        // the query travels from the connect to the loop, against 110 if every connection had a turn.
        const std::string output = service.output();
        const std::size_t query = output.rfind("CHostToArmFrame000100 localProcess");
        ASSERT_NE(query, std::string::npos) << output;
        const std::size_t arrival = output.rfind("tcpServerListenerCallback ip 127.0.0.1", query);
        ASSERT_NE(arrival, std::string::npos) << output;
        std::size_t between = 0;
        for (std::size_t at = output.find("CHostToArmFrame00ab00::localProcess data", arrival); at < query;
             at = output.find("CHostToArmFrame00ab00::localProcess data", at + 1)) {
            ++between;
        }
        EXPECT_LE(between, 10u) << output.substr(arrival, query - arrival);
        ::testing::Test::RecordProperty("link_checks_before_the_query", std::to_string(between));
        busy.clear();
        EXPECT_EQ(service.stop(), 0);
    });
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}
