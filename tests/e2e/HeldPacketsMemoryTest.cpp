// Packets of split commands that hosts start and never finish: what the service holds for them is
// bounded by the memory they take, not by their bytes on the wire, and comes back when the hosts
// close.
#include "support/Eventually.h"
#include "support/PeakMemory.h"
#include "support/SanitizerSlowdown.h"
#include "support/ServiceProcess.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using hostframe_test::SHostFrame;

// What the service's documentation states as the bound on held packets, and what the process may
// take besides them (its connections, the commands on their way to the joiner).
constexpr std::uint64_t kDocumentedBound = 32ull << 20;
constexpr std::uint64_t kBesides = 16ull << 20;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// A sanitizer's shadow and quarantine multiply what the process holds.
constexpr std::uint64_t kFactor = 8;
#else
constexpr std::uint64_t kFactor = 1;
#endif

constexpr int kConnections = 250;
// 48-byte packets (the host header and the sub-header, nothing else), as many as one command may
// hold on the wire (131,070 bytes); the count names one more, so the command never completes.
constexpr uint16_t kPackets = 2730;

const Bytes kEchoAnswer{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

Bytes heldCommand()
{
    Bytes bytes;
    const uint32_t total = (kPackets + 1) * 48u;
    for (uint16_t index = 0; index < kPackets; ++index) {
        SHostFrame packet;
        packet.cmd = 0x9999;
        packet.flags = 0x80;
        packet.sn = 0x4848;
        packet.payload.assign(32, 0);
        packet.payload[0] = 32;
        for (int i = 0; i < 4; ++i) {
            packet.payload[4 + i] = static_cast<uint8_t>(total >> (8 * i));
        }
        packet.payload[8] = static_cast<uint8_t>(kPackets + 1);
        packet.payload[9] = static_cast<uint8_t>((kPackets + 1) >> 8);
        packet.payload[10] = static_cast<uint8_t>(index);
        packet.payload[11] = static_cast<uint8_t>(index >> 8);
        const Bytes one = packet.bytes();
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// The echo, answered in the connection's turn: once its answer is back, the packets sent before it
// have reached the joiner.
Bytes echo()
{
    SHostFrame frame;
    frame.cmd = 0x9999;
    return frame.bytes();
}
}  // namespace

// 250 local programs (each a host of its own) each hold a split command of 2,730 packets: the
// service's memory rises by less than the documented bound plus 16 MiB (it rose by some 200 MB when
// the packets were counted by their bytes), one line says commands were dropped, and the memory
// comes back once the hosts have closed.
TEST(HeldPacketsMemory, TwoHundredFiftyHostsHoldingSplitCommandsStayWithinTheBoundAndGiveItBack)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    {
        // The first host's road is set up once: measured from after it.
        HostConnection first(port);
        ASSERT_TRUE(first.send(echo()));
        ASSERT_EQ(first.receive(8), kEchoAnswer) << service.output();
    }
    const std::uint64_t idle = peakmemory::residentBytes(service.pid());
    ASSERT_GT(idle, 0u);
    const bool peakKept = peakmemory::resetPeak(service.pid()) != 0;
    std::uint64_t highest = idle;

    const Bytes packets = heldCommand();
    std::vector<std::unique_ptr<HostConnection>> hosts;
    for (int i = 0; i < kConnections; ++i) {
        hosts.push_back(std::make_unique<HostConnection>(port));
        HostConnection& host = *hosts.back();
        ASSERT_TRUE(host.connected()) << "connection " << i;
        ASSERT_TRUE(host.send(packets)) << "connection " << i;
        ASSERT_TRUE(host.send(echo()));
        ASSERT_EQ(host.receive(8), kEchoAnswer) << "connection " << i << "\n" << service.output();
        highest = std::max(highest, peakmemory::residentBytes(service.pid()));
    }
    if (peakKept) {
        highest = std::max(highest, peakmemory::peakResidentBytes(service.pid()));
    }
    const std::uint64_t rise = highest - idle;
    ::testing::Test::RecordProperty("rss_rise_kib", std::to_string(rise / 1024));
    EXPECT_LT(rise, kFactor * (kDocumentedBound + kBesides)) << "idle " << idle << " highest " << highest;
    EXPECT_TRUE(service.waitForOutput("split command dropped: split commands hold")) << service.output();

    hosts.clear();
    // The closes reach the joiner in each host's turn; a bound only a failure reaches.
    const std::uint64_t backTo = idle + kFactor * (8ull << 20);
    const bool back = eventually([&] { return peakmemory::residentBytes(service.pid()) <= backTo; },
                                 sanitizer::stretched(std::chrono::milliseconds(60'000)));
    const std::uint64_t after = peakmemory::residentBytes(service.pid());
    ::testing::Test::RecordProperty("rss_after_close_over_idle_kib",
                                    std::to_string((after > idle ? after - idle : 0) / 1024));
    EXPECT_TRUE(back) << "idle " << idle << " now " << after;
    EXPECT_EQ(service.stop(), 0);
}
