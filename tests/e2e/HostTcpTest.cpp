// Framing of the host byte stream on the TCP host port, seen from a host.
#include "support/SanitizerSlowdown.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

const Bytes kHeartbeatReply{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

Bytes heartbeat(uint8_t filler)
{
    return {0x99, 0x99, 0x00, 0x08, filler, uint8_t(filler + 1), uint8_t(filler + 2), uint8_t(filler + 3)};
}

// A frame header declaring `length` bytes (little-endian in bytes 3-4), padded to `have` bytes.
Bytes frameStart(uint16_t length, std::size_t have)
{
    Bytes bytes(have, 0x00);
    bytes[0] = 0x02;
    bytes[1] = 0x00;
    bytes[3] = uint8_t(length & 0xFF);
    bytes[4] = uint8_t(length >> 8);
    return bytes;
}

const std::string kShortFrameDropped = "tcp frame length 10 under 16: 16 bytes dropped";

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Polls `done` until it holds; the bound is reached only when something failed.
template <class Condition>
bool waitUntil(Condition done)
{
    const auto until = std::chrono::steady_clock::now() + sanitizer::stretched(std::chrono::milliseconds(60'000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}
}  // namespace

class HostTcp : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_service = new ServiceProcess;
        ASSERT_TRUE(s_service->start());
        s_port = s_service->waitListening();
        ASSERT_NE(s_port, 0) << s_service->output();
    }
    static void TearDownTestSuite()
    {
        EXPECT_EQ(s_service->stop(), 0);
        delete s_service;
        s_service = nullptr;
    }

    static ServiceProcess* s_service;
    static uint16_t s_port;
};
ServiceProcess* HostTcp::s_service = nullptr;
uint16_t HostTcp::s_port = 0;

TEST_F(HostTcp, HeartbeatIsAnsweredWithZerosWhateverItsLastBytes)
{
    HostConnection host(s_port);
    ASSERT_TRUE(host.connected());
    for (uint8_t filler : {0x00, 0x5A, 0xFC}) {
        ASSERT_TRUE(host.send(heartbeat(filler)));
        EXPECT_EQ(host.receive(8), kHeartbeatReply);
    }
    EXPECT_TRUE(host.silentFor(100ms));  // exactly 8 bytes per heartbeat
}

TEST_F(HostTcp, HeartbeatSplitAcrossSegmentsIsAnsweredOnce)
{
    HostConnection host(s_port);
    const Bytes beat = heartbeat(1);
    ASSERT_TRUE(host.send(Bytes(beat.begin(), beat.begin() + 3)));
    EXPECT_TRUE(host.silentFor(100ms));
    ASSERT_TRUE(host.send(Bytes(beat.begin() + 3, beat.end())));
    EXPECT_EQ(host.receive(8), kHeartbeatReply);
    EXPECT_TRUE(host.silentFor(100ms));
}

TEST_F(HostTcp, FramesAndHeartbeatInOneSegmentAreCutInOrder)
{
    HostConnection host(s_port);
    ASSERT_TRUE(host.send(concat({frameStart(16, 16), frameStart(20, 20), heartbeat(7), frameStart(16, 16)})));
    EXPECT_EQ(host.receive(8), kHeartbeatReply);
    EXPECT_TRUE(host.silentFor(100ms));
}

TEST_F(HostTcp, IncompleteFrameSwallowsFollowingBytesUntilItsLength)
{
    // 16 bytes of a 40-byte frame, then a heartbeat: the heartbeat bytes are
    // part of the frame, so no reply; the next 16 complete it and the
    // heartbeat after that is answered.
    HostConnection host(s_port);
    ASSERT_TRUE(host.send(frameStart(40, 16)));
    ASSERT_TRUE(host.send(heartbeat(1)));
    EXPECT_TRUE(host.silentFor(150ms));
    ASSERT_TRUE(host.send(Bytes(16, 0x11)));
    ASSERT_TRUE(host.send(heartbeat(2)));
    EXPECT_EQ(host.receive(8), kHeartbeatReply);
}

TEST_F(HostTcp, DeclaredLengthBelowSixteenDropsTheBuffer)
{
    // 15 bytes are kept; the 16th makes a frame of declared length 10, and
    // everything buffered is dropped, so a heartbeat right after is answered.
    HostConnection host(s_port);
    Bytes start = frameStart(10, 16);
    ASSERT_TRUE(host.send(Bytes(start.begin(), start.begin() + 15)));
    EXPECT_TRUE(host.silentFor(100ms));
    const std::size_t dropsBefore = countOf(s_service->output(), kShortFrameDropped);
    ASSERT_TRUE(host.send(Bytes(start.begin() + 15, start.end())));
    // The heartbeat goes only once the 16 bytes were dropped, or it is dropped with them. Each
    // connection's first drop is logged (one line a minute per host).
    ASSERT_TRUE(waitUntil([&] { return countOf(s_service->output(), kShortFrameDropped) > dropsBefore; }))
        << s_service->output();
    ASSERT_TRUE(host.send(heartbeat(3)));
    EXPECT_EQ(host.receive(8), kHeartbeatReply);
}

TEST_F(HostTcp, SkipBlockIsConsumed)
{
    HostConnection host(s_port);
    Bytes block(262, 0x00);
    block[0] = 0xAA;
    block[1] = 0x44;
    ASSERT_TRUE(host.send(concat({block, heartbeat(4)})));
    EXPECT_EQ(host.receive(8), kHeartbeatReply);
}

TEST_F(HostTcp, StalePartialFrameIsDroppedAfterASecond)
{
    // Within the second the partial frame absorbs the heartbeat; after more
    // than a second it is dropped and the heartbeat is framed on its own.
    HostConnection quick(s_port);
    ASSERT_TRUE(quick.send(frameStart(24, 16)));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(quick.send(heartbeat(5)));  // completes the 24-byte frame
    EXPECT_TRUE(quick.silentFor(150ms));

    HostConnection slow(s_port);
    ASSERT_TRUE(slow.send(frameStart(24, 16)));
    std::this_thread::sleep_for(1300ms);
    ASSERT_TRUE(slow.send(heartbeat(6)));
    EXPECT_EQ(slow.receive(8), kHeartbeatReply);
    EXPECT_TRUE(s_service->waitForOutput("part of a frame dropped"));
}
