// What waits to be sent is shared by the hosts and divided among them. 32 connections of one host
// of the network each send 190 queries for a large answer and never read: what waits for that host
// stays within its share, its further commands wait for room, another host asking the same large
// answer over and over gets every one of them whole, a lone small query of a local program is
// answered, and the memory comes back once the flooding connections close. The hosts of the
// network are addresses on the loopback of a private network namespace; the test skips, saying
// why, where one cannot be made.
#include "platform/fd/UniqueFd.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/HostFloods.h"
#include "support/LittleEndianBytes.h"
#include "support/NetworkHost.h"
#include "support/PeakMemory.h"
#include "support/PrivateNetwork.h"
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
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using hostfloods::allowDescriptors;
using hostfloods::logoQuery;
using lebytes::le;
using namespace std::chrono_literals;

constexpr std::size_t kPacketHead = 26;

// Reads one large answer whole: its packets numbered 0 to count - 1, each of command 0x00F9, their
// lengths adding up to the length the first one announces. Empty when it is cut, missing or
// malformed (the reason in `why`).
Bytes readWholeAnswer(int fd, std::string& why)
{
    Bytes all = networkhost::receiveAll(fd, kPacketHead);
    if (all.size() != kPacketHead || le(all, 0, 2) != 0x00F9) {
        why = "no first packet";
        return {};
    }
    const std::size_t total = le(all, 8, 4);
    const std::size_t count = le(all, 12, 2);
    if (total < kPacketHead || total > (1u << 20)) {
        why = "announced length " + std::to_string(total);
        return {};
    }
    const Bytes rest = networkhost::receiveAll(fd, total - kPacketHead);
    if (rest.size() != total - kPacketHead) {
        why = "cut after " + std::to_string(kPacketHead + rest.size()) + " of " + std::to_string(total) + " bytes";
        return {};
    }
    all.insert(all.end(), rest.begin(), rest.end());
    std::size_t at = 0;
    for (std::size_t index = 0; index < count; ++index) {
        if (at + kPacketHead > all.size() || le(all, at, 2) != 0x00F9 || le(all, at + 14, 2) != index) {
            why = "packet " + std::to_string(index) + " of " + std::to_string(count) + " missing";
            return {};
        }
        at += le(all, at + 3, 2);
    }
    if (at != total) {
        why = "packets add up to " + std::to_string(at) + " of " + std::to_string(total) + " bytes";
        return {};
    }
    return all;
}

}  // namespace

TEST(SharedOutput, OneHostsUnreadAnswersLeaveOthersTheirAnswersAndTheMemoryComesBack)
{
    static constexpr std::size_t kConnections = 32;
    static constexpr std::size_t kQueries = 190;
    static constexpr std::size_t kReaderRounds = 120;
    allowDescriptors(4 * kConnections);
    std::string skipped;
    const std::string failure = runInPrivateNetwork([&] {
        in_addr_t deafHost = 0;
        in_addr_t readerHost = 0;
        skipped = networkhost::addNetworkAddress(deafHost, 5);
        if (skipped.empty()) {
            skipped = networkhost::addNetworkAddress(readerHost, 6);
        }
        if (!skipped.empty()) {
            return;
        }
        const CChassis chassis = demoChassis();
        CChassisSimulator sim{chassis};
        ASSERT_TRUE(sim.valid());
        ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
        // The memory must come back: a sanitized service gives freed memory back as the plain one does.
        std::optional<ScopedEnv> returning;
        if (*sanitizer::kOptionsVariable != '\0') {
            returning.emplace(sanitizer::kOptionsVariable, sanitizer::withMemoryReturned());
        }
        ServiceProcess service;
        const uint16_t port = service.startUntilReady(sanitizer::stretched(60s));
        ASSERT_NE(port, 0) << service.output();

        const UniqueFd reader = networkhost::connectFrom(readerHost, port, sanitizer::stretched(60s));
        ASSERT_GE(reader.get(), 0);
        std::string why;
        // Once before the idle size is taken: the answer's code paths are warm.
        ASSERT_TRUE(networkhost::sendAll(reader.get(), logoQuery(chassis, 1)));
        ASSERT_FALSE(readWholeAnswer(reader.get(), why).empty()) << why << service.output();
        const uint64_t idle = peakmemory::residentBytes(service.pid());
        ASSERT_GT(idle, 0u);
        ASSERT_GT(peakmemory::resetPeak(service.pid()), 0u);

        Bytes flood;
        for (uint16_t i = 0; i < kQueries; ++i) {
            const Bytes query = logoQuery(chassis, i);
            flood.insert(flood.end(), query.begin(), query.end());
        }
        std::vector<UniqueFd> deaf;
        for (std::size_t i = 0; i < kConnections; ++i) {
            deaf.push_back(networkhost::connectFrom(deafHost, port, sanitizer::stretched(60s), 4096));
            ASSERT_GE(deaf.back().get(), 0) << "connection " << i;
        }
        for (const UniqueFd& fd : deaf) {
            ASSERT_TRUE(networkhost::sendAll(fd.get(), flood));
        }

        // Another host asks the same large answer over and over: every one arrives whole.
        std::size_t whole = 0;
        for (uint16_t round = 0; round < kReaderRounds; ++round) {
            ASSERT_TRUE(networkhost::sendAll(reader.get(), logoQuery(chassis, uint16_t(1000 + round))));
            if (readWholeAnswer(reader.get(), why).empty()) {
                break;
            }
            ++whole;
        }
        EXPECT_EQ(whole, kReaderRounds) << why;

        // A local program's lone small query, with the flooding host still waiting for room.
        const auto asked = std::chrono::steady_clock::now();
        {
            HostConnection local(port);
            ASSERT_TRUE(local.send(queryFrame(0x7FFF, 0x00, 7)));
            const Bytes answer = local.receive(8, sanitizer::stretched(30s));
            ASSERT_EQ(answer.size(), 8u) << service.output();
            EXPECT_EQ(le(answer, 0, 2), 0x00F1);
        }
        const auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked);
        ::testing::Test::RecordProperty("small_query_us", std::to_string(took.count()));
        std::printf("lone small query answered in %.1f ms\n", double(took.count()) / 1000.0);

        const uint64_t peak = peakmemory::peakResidentBytes(service.pid());
        ::testing::Test::RecordProperty("peak_growth_bytes", std::to_string(peak > idle ? peak - idle : 0));
        std::printf("idle %.1f MiB, peak %.1f MiB\n", double(idle) / (1 << 20), double(peak) / (1 << 20));
        EXPECT_LT(peak, idle + peakmemory::kMemoryBound) << "the unread answers of one host took the memory";

        // The flooding connections close: the memory they held comes back (a sanitizer's shadow of
        // what was touched stays with the process).
        deaf.clear();
        const uint64_t back = idle + sanitizer::stretchedMemory(uint64_t{8} << 20);
        const auto deadline = std::chrono::steady_clock::now() + sanitizer::stretched(60s);
        uint64_t resident = peakmemory::residentBytes(service.pid());
        while (resident > back && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            resident = peakmemory::residentBytes(service.pid());
        }
        std::printf("after the close %.1f MiB\n", double(resident) / (1 << 20));
        EXPECT_LE(resident, back) << "idle " << idle << " bytes";
        EXPECT_EQ(service.stop(), 0);
    });
    if (!failure.empty() || !skipped.empty()) {
        GTEST_SKIP() << failure << skipped;
    }
}
