// The service started under a soft descriptor limit of 400 makes its limit cover what it may open:
// 200 connections from 7 hosts of the network, each paused by the service (its link checks wait
// unread), take two descriptors each, and a new host still connects and is answered. Then its limit
// is cut to the descriptors it has open, none to spare: the next host is still taken at once, on
// the descriptors of the paused connections' end watches, with one warning. The hosts are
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

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using lebytes::le;
using namespace std::chrono_literals;

// The highest descriptor number `pid` has open.
rlim_t highestOpenDescriptor(pid_t pid)
{
    long highest = 0;
    if (DIR* fds = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (const dirent* entry = readdir(fds)) {
            if (entry->d_name[0] != '.') {
                highest = std::max(highest, std::strtol(entry->d_name, nullptr, 10));
            }
        }
        closedir(fds);
    }
    return static_cast<rlim_t>(highest);
}

std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Asks for the answer nobody serves (the bare 8-byte answer 0x00F1) on a new connection from
// `address`; how long the connect and the answer took, or nothing when none came.
std::optional<std::chrono::milliseconds> newHostAnswered(in_addr_t address, uint16_t port)
{
    const auto asked = std::chrono::steady_clock::now();
    const UniqueFd next = networkhost::connectFrom(address, port, sanitizer::stretched(std::chrono::seconds(60)));
    if (next.get() < 0 || !networkhost::sendAll(next.get(), queryFrame(0x7FFF, 0x00, 7))) {
        return std::nullopt;
    }
    const Bytes answer = networkhost::receiveAll(next.get(), 8);
    if (answer.size() != 8 || le(answer, 0, 2) != 0x00F1) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
}

}  // namespace

TEST(DescriptorLimit, UnderALimitOf400TwoHundredPausedConnectionsLeaveANewHostAnswered)
{
    if (sanitizer::kTypeCheckNeedsDescriptors) {
        GTEST_SKIP() << "the sanitizer's type check stops a service that has no descriptor left";
    }
    static constexpr std::size_t kConnections = 200;
    static constexpr unsigned kHosts = 7;
    // Hosts that take the last descriptors once the limit is cut.
    static constexpr unsigned kFillerHosts = 4;
    static constexpr rlim_t kLimit = 400;
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max != RLIM_INFINITY && own.rlim_max < 1024) {
        GTEST_SKIP() << "hard descriptor limit " << own.rlim_max << ": the service could not raise its own";
    }
    std::string skipped;
    const std::string failure = runInPrivateNetwork([&] {
        std::vector<in_addr_t> addresses;
        for (unsigned host = 1; host <= kHosts + 1 + kFillerHosts && skipped.empty(); ++host) {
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

        const Bytes checks = networkhost::linkChecks(2000);
        std::vector<UniqueFd> paused;
        for (std::size_t i = 0; i < kConnections; ++i) {
            paused.push_back(networkhost::connectFrom(addresses[i % kHosts], port, sanitizer::stretched(60s)));
            ASSERT_GE(paused.back().get(), 0) << "connection " << i;
            ASSERT_TRUE(networkhost::sendAll(paused.back().get(), networkhost::kHeartbeat));
            ASSERT_EQ(networkhost::receiveAll(paused.back().get(), 8), networkhost::kHeartbeatReply)
                << "connection " << i;
        }
        for (const UniqueFd& fd : paused) {
            ASSERT_TRUE(networkhost::sendAll(fd.get(), checks));
        }
        // Each connection's link checks pass its queue bound: the service pauses its reading and
        // watches its end with a second descriptor.
        ASSERT_TRUE(service.waitForOutput("CHostToArmFrame00ab00::localProcess data")) << service.output();
        std::this_thread::sleep_for(500ms);

        const std::optional<std::chrono::milliseconds> took = newHostAnswered(addresses[kHosts], port);
        ASSERT_TRUE(took) << service.output();
        EXPECT_LT(*took, sanitizer::stretched(1000ms));
        ::testing::Test::RecordProperty("new_host_answered_ms", std::to_string(took->count()));
        std::printf("new host answered in %lld ms\n", static_cast<long long>(took->count()));
        std::string output = service.output();
        EXPECT_NE(output.find("descriptor limit raised from 400"), std::string::npos) << output;
        EXPECT_EQ(output.find("Too many open files"), std::string::npos) << output;

        // The limit cut to one above the highest descriptor open, one number to spare: hosts that
        // stay take the numbers free below it until an accept finds none. An accept that took the
        // last number is followed by one that finds none with no host waiting: that refuses nobody
        // and says nothing. Every host is taken and answered at once, the one that found none and
        // those after it too, and one line at warning says what was done.
        rlimit cut{};
        ASSERT_EQ(prlimit(service.pid(), RLIMIT_NOFILE, nullptr, &cut), 0);
        const rlimit raised = cut;
        cut.rlim_cur = highestOpenDescriptor(service.pid()) + 2;
        ASSERT_EQ(prlimit(service.pid(), RLIMIT_NOFILE, &cut, nullptr), 0);
        std::vector<UniqueFd> fillers;
        std::chrono::milliseconds slowest{0};
        bool limitReached = false;
        for (std::size_t i = 0; i < 48 && !limitReached; ++i) {
            const auto asked = std::chrono::steady_clock::now();
            fillers.push_back(
                networkhost::connectFrom(addresses[kHosts + 1 + i % kFillerHosts], port, sanitizer::stretched(10s)));
            ASSERT_GE(fillers.back().get(), 0) << "host " << i;
            ASSERT_TRUE(networkhost::sendAll(fillers.back().get(), networkhost::kHeartbeat));
            const Bytes reply = networkhost::receiveAll(fillers.back().get(), 8);
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
            limitReached = service.output().find("Error from accept() call") != std::string::npos;
            ASSERT_EQ(reply, networkhost::kHeartbeatReply)
                << "host " << i << " not answered in " << took.count() << " ms";
            EXPECT_LT(took, sanitizer::stretched(1000ms)) << "host " << i;
            slowest = std::max(slowest, took);
        }
        ASSERT_TRUE(limitReached) << "the service's descriptors never ran short";
        for (int i = 0; i < 3; ++i) {
            const std::optional<std::chrono::milliseconds> next = newHostAnswered(addresses[kHosts], port);
            ASSERT_TRUE(next) << "host " << i << " after the limit" << service.output();
            EXPECT_LT(*next, sanitizer::stretched(1000ms)) << "host " << i << " after the limit";
            slowest = std::max(slowest, *next);
        }
        prlimit(service.pid(), RLIMIT_NOFILE, &raised, nullptr);
        ::testing::Test::RecordProperty("slowest_host_at_the_limit_ms", std::to_string(slowest.count()));
        std::printf(
            "at the limit (%llu descriptors), %zu hosts taken before it ran short; each answered within %lld "
            "ms\n",
            static_cast<unsigned long long>(cut.rlim_cur), fillers.size(), static_cast<long long>(slowest.count()));
        output = service.output();
        // One line, at warning, says what was done: the host taken on the listener's reserve, made
        // again from paused connections' end watches.
        const std::string line =
            "tcp-lif Error from accept() call: Too many open files: the host taken on the "
            "listener's reserve descriptor, ";
        EXPECT_EQ(occurrences(output, "Error from accept() call"), 1u) << output;
        const std::size_t at = output.find(line);
        ASSERT_NE(at, std::string::npos) << output;
        const std::size_t lineStart = output.rfind('\n', at) + 1;
        EXPECT_NE(output.substr(lineStart, at - lineStart).find("[warning]"), std::string::npos)
            << output.substr(lineStart, at - lineStart + line.size());
        fillers.clear();
        paused.clear();
        EXPECT_EQ(service.stop(), 0);
    });
    if (!failure.empty() || !skipped.empty()) {
        GTEST_SKIP() << failure << skipped;
    }
}
