// Packets of split commands that hosts start and never finish: what the service holds for them is
// bounded by the memory they take, not by their bytes on the wire, and comes back when the hosts
// close.
#include "support/Eventually.h"
#include "support/PeakMemory.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using hostframe_test::SHostFrame;

// What the service's documentation states as the bound on held packets together with the commands
// waiting for their turn (the packets on their way to the joiner), and what the process may take
// besides them (its connections, their buffers).
constexpr std::uint64_t kDocumentedBound = 64ull << 20;
constexpr std::uint64_t kBesides = 16ull << 20;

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

// 250 local programs (each a host of its own) each send a split command of 2,730 packets, all at
// once, and never finish it: the service's memory rises by less than the documented bound plus
// 16 MiB (it rose by some 200 MB when the packets were counted by their bytes, and by the held and
// the waiting bounds added up when the hosts sent at once), one line says commands were dropped,
// every host's echo behind its packets is answered, and the memory comes back once the hosts have
// closed.
TEST(HeldPacketsMemory, TwoHundredFiftyHostsSendingSplitCommandsAtOnceStayWithinTheBoundAndGiveItBack)
{
    // The memory must come back: a sanitized service gives freed memory back as the plain one does.
    std::optional<ScopedEnv> returning;
    if (*sanitizer::kOptionsVariable != '\0') {
        returning.emplace(sanitizer::kOptionsVariable, sanitizer::withMemoryReturned());
    }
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

    const Bytes packets = heldCommand();
    std::vector<std::unique_ptr<HostConnection>> hosts;
    for (int i = 0; i < kConnections; ++i) {
        hosts.push_back(std::make_unique<HostConnection>(port));
        ASSERT_TRUE(hosts.back()->connected()) << "connection " << i;
    }
    // Connected and idle: the connections' own cost is not what is measured.
    ASSERT_TRUE(hosts.back()->send(echo()));
    ASSERT_EQ(hosts.back()->receive(8), kEchoAnswer) << service.output();
    const std::uint64_t idle = peakmemory::residentBytes(service.pid());
    ASSERT_GT(idle, 0u);
    const bool peakKept = peakmemory::resetPeak(service.pid()) != 0;

    // Every host sends from a thread of its own, all released at once.
    std::mutex mutex;
    std::condition_variable go;
    bool released = false;
    std::atomic<int> answered{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < kConnections; ++i) {
        senders.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                go.wait(lock, [&] { return released; });
            }
            HostConnection& host = *hosts[i];
            if (host.send(packets) && host.send(echo()) &&
                host.receive(8, sanitizer::stretched(std::chrono::milliseconds(120'000))) == kEchoAnswer) {
                ++answered;
            }
            ++finished;
        });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    go.notify_all();
    std::uint64_t highest = idle;
    while (finished.load() < kConnections) {
        highest = std::max(highest, peakmemory::residentBytes(service.pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    if (peakKept) {
        highest = std::max(highest, peakmemory::peakResidentBytes(service.pid()));
    }
    EXPECT_EQ(answered.load(), kConnections) << service.output();
    const std::uint64_t rise = highest - idle;
    ::testing::Test::RecordProperty("rss_rise_kib", std::to_string(rise / 1024));
    std::printf("idle %.1f MiB, rise %.1f MiB\n", double(idle) / (1 << 20), double(rise) / (1 << 20));
    EXPECT_LT(rise, sanitizer::stretchedMemory(kDocumentedBound + kBesides))
        << "idle " << idle << " highest " << highest;
    EXPECT_TRUE(service.waitForOutput("split command dropped: split commands hold")) << service.output();

    hosts.clear();
    // The closes reach the joiner in each host's turn; a bound only a failure reaches. (Where the
    // sanitizer keeps small freed blocks, only the rise is checked.)
    const std::uint64_t backTo =
        idle + sanitizer::stretchedMemory(std::uint64_t{8} << 20) + sanitizer::kQuarantineBytes;
    const bool back = !sanitizer::kSmallBlocksReturned ||
                      eventually([&] { return peakmemory::residentBytes(service.pid()) <= backTo; },
                                 sanitizer::stretched(std::chrono::milliseconds(60'000)));
    const std::uint64_t after = peakmemory::residentBytes(service.pid());
    ::testing::Test::RecordProperty("rss_after_close_over_idle_kib",
                                    std::to_string((after > idle ? after - idle : 0) / 1024));
    EXPECT_TRUE(back) << "idle " << idle << " now " << after;
    EXPECT_EQ(service.stop(), 0);
}
