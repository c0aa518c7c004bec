// The service started under a soft descriptor limit of 400 makes its limit cover what it may open:
// 200 connections from 7 hosts of the network, each paused by the service (its link checks wait
// unread), take two descriptors each, and a new host still connects and is answered. The hosts are
// addresses on the loopback of a private network namespace; the test skips, saying why, where one
// cannot be made or the hard limit is too low to raise the soft one.
#include "platform/fd/UniqueFd.h"
#include "support/LittleEndianBytes.h"
#include "support/NetworkHost.h"
#include "support/PrivateNetwork.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/SanitizerSlowdown.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using lebytes::le;
using namespace std::chrono_literals;

const Bytes kHeartbeat{0x99, 0x99, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04};
const Bytes kHeartbeatReply{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

Bytes linkChecks(std::size_t count)
{
    const Bytes check = pushframes::hostFrame(0x00AB, 0x00, 1, Bytes(4, 0));
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), check.begin(), check.end());
    }
    return bytes;
}

}  // namespace

TEST(DescriptorLimit, UnderALimitOf400TwoHundredPausedConnectionsLeaveANewHostAnswered)
{
    static constexpr std::size_t kConnections = 200;
    static constexpr unsigned kHosts = 7;
    static constexpr rlim_t kLimit = 400;
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max != RLIM_INFINITY && own.rlim_max < 1024) {
        GTEST_SKIP() << "hard descriptor limit " << own.rlim_max << ": the service could not raise its own";
    }
    std::string skipped;
    const std::string failure = runInPrivateNetwork([&] {
        std::vector<in_addr_t> addresses;
        for (unsigned host = 1; host <= kHosts + 1 && skipped.empty(); ++host) {
            in_addr_t address = 0;
            skipped = networkhost::addNetworkAddress(address, host);
            addresses.push_back(address);
        }
        if (!skipped.empty()) {
            return;
        }
        ServiceProcess service;
        // The service inherits the soft limit of 400; the test's own is given back at once (it opens
        // as many connections as the service).
        rlimit low = own;
        low.rlim_cur = kLimit;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        const bool started = service.start();
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);
        ASSERT_TRUE(started);
        const uint16_t port = service.waitListening();
        ASSERT_NE(port, 0) << service.output();

        const Bytes checks = linkChecks(2000);
        std::vector<UniqueFd> paused;
        for (std::size_t i = 0; i < kConnections; ++i) {
            paused.push_back(networkhost::connectFrom(addresses[i % kHosts], port, sanitizer::stretched(60s)));
            ASSERT_GE(paused.back().get(), 0) << "connection " << i;
            ASSERT_TRUE(networkhost::sendAll(paused.back().get(), kHeartbeat));
            ASSERT_EQ(networkhost::receiveAll(paused.back().get(), 8), kHeartbeatReply) << "connection " << i;
        }
        for (const UniqueFd& fd : paused) {
            ASSERT_TRUE(networkhost::sendAll(fd.get(), checks));
        }
        // Each connection's link checks pass its queue bound: the service pauses its reading and
        // watches its end with a second descriptor.
        ASSERT_TRUE(service.waitForOutput("CHostToArmFrame00ab00::localProcess data")) << service.output();
        std::this_thread::sleep_for(500ms);

        const auto asked = std::chrono::steady_clock::now();
        const UniqueFd next = networkhost::connectFrom(addresses[kHosts], port, sanitizer::stretched(60s));
        ASSERT_GE(next.get(), 0);
        ASSERT_TRUE(networkhost::sendAll(next.get(), queryFrame(0x7FFF, 0x00, 7)));
        const Bytes answer = networkhost::receiveAll(next.get(), 8);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
        ASSERT_EQ(answer.size(), 8u) << service.output();
        EXPECT_EQ(le(answer, 0, 2), 0x00F1);
        EXPECT_LT(took, sanitizer::stretched(1000ms));
        ::testing::Test::RecordProperty("new_host_answered_ms", std::to_string(took.count()));
        std::printf("new host answered in %lld ms\n", static_cast<long long>(took.count()));
        const std::string output = service.output();
        EXPECT_NE(output.find("descriptor limit raised from 400"), std::string::npos) << output;
        EXPECT_EQ(output.find("Too many open files"), std::string::npos) << output;
        paused.clear();
        EXPECT_EQ(service.stop(), 0);
    });
    if (!failure.empty() || !skipped.empty()) {
        GTEST_SKIP() << failure << skipped;
    }
}
