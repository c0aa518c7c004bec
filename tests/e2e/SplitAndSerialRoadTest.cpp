// Commands that many hosts, or a serial line, send at once: a split command belongs to its sender
// whatever other TCP and UDP senders start, a frame on the external serial line (a pseudo-terminal
// in place of ttyS4) is answered while a TCP host's heartbeats are answered too, and commands of the
// line that hold their handler leave the event loop free for the TCP hosts.
#include "core/udp/UdpTestPeer.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedSysRoot.h"
#include "support/ServiceProcess.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/platform/serial/PtyPair.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using hostframe_test::SHostFrame;

const Bytes kHeartbeat{0x99, 0x99, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04};
// The echo (0x9999) answers these eight bytes, and so is the heartbeat answered.
const Bytes kEchoAnswer{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

Bytes echo()
{
    SHostFrame frame;
    frame.cmd = 0x9999;
    return frame.bytes();
}

// The echo split into two packets (flags bit 7), 16 payload bytes each, behind a 16-byte
// sub-header: its length, the total of both packets (2 x 48 bytes), the count 2 and the index.
Bytes echoPacket(uint16_t index, uint16_t sn)
{
    SHostFrame frame;
    frame.cmd = 0x9999;
    frame.flags = 0x80;
    frame.sn = sn;
    frame.payload = {16, 0, 0, 0, 96, 0, 0, 0, 2, 0, uint8_t(index), 0, 0, 0, 0, 0};
    frame.payload.resize(32, 0xA5);
    return frame.bytes();
}

// An answer's bound that only a failure reaches, stretched for a loaded machine.
const std::chrono::milliseconds kAnswerBound = sanitizer::stretched(std::chrono::milliseconds(20000));

// `count` bytes from the far end of the line, or fewer once the bound has passed.
Bytes receiveFrom(const PtyPair& line, std::size_t count)
{
    Bytes bytes;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
        const Bytes more = line.receive(count - bytes.size());
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return bytes;
}

// Whether the far end of the line has nothing to read at this moment.
bool nothingToRead(const PtyPair& line)
{
    pollfd pfd{line.master(), POLLIN, 0};
    return ::poll(&pfd, 1, 0) == 0;
}

// `count` link checks (0x00AB/0x00; without payload its byte 0 counts as 0), each of which holds
// its handler for 40 ms. Sixteen bytes each: the pieces in which a pseudo-terminal passes the
// line's bytes on (multiples of 256 bytes) never cut one.
Bytes linkChecks(std::size_t count)
{
    SHostFrame check;
    check.cmd = 0x00AB;
    check.sn = 0x00AB;
    const Bytes one = check.bytes();
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// How often `text` occurs in `output` before the position `end`.
std::size_t occurrencesBefore(const std::string& output, const std::string& text, std::size_t end)
{
    std::size_t count = 0;
    for (std::size_t at = output.find(text); at < end; at = output.find(text, at + 1)) {
        ++count;
    }
    return count;
}

// The service with a pseudo-terminal in place of its external serial line (ttyS4); the test plays
// the line's far end.
struct SSerialLineService {
    PtyPair line;
    ScopedSysRoot sysRoot;
    ServiceProcess service;
    uint16_t port = 0;

    // Starts the service and waits until it listens for hosts and has opened the line.
    ::testing::AssertionResult start()
    {
        if (!line.valid()) {
            return ::testing::AssertionFailure() << "no pseudo-terminals on this machine";
        }
        line.linkAs(sysRoot.path(), "/dev/ttyS4");
        if (!service.start()) {
            return ::testing::AssertionFailure() << "the service did not start";
        }
        port = service.waitListening();
        if (port == 0 || !service.waitForOutput("com=4")) {
            return ::testing::AssertionFailure() << "the service did not open the line\n" << service.output();
        }
        return ::testing::AssertionSuccess();
    }
};

uint16_t freeUdpPort()
{
    UdpTestPeer probe;
    return probe.port();
}
}  // namespace

// Host A starts a split command; 64 other TCP connections and then 64 UDP senders start theirs
// (each followed by an echo, answered once its packet was taken); A's last packet completes A's
// command all the same.
TEST(SplitAndSerialRoad, AHostsSplitCommandIsAnsweredAfterManyOtherSendersStartTheirs)
{
    constexpr int kOthers = 64;
    const uint16_t udpPort = freeUdpPort();
    ServiceProcess::Options options;
    options.args = {std::to_string(udpPort)};
    ServiceProcess service(options);
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("createUdpSocket with port: " + std::to_string(udpPort))) << service.output();

    HostConnection hostA(port);
    ASSERT_TRUE(hostA.send(echoPacket(0, 0x0A0A)));
    ASSERT_TRUE(hostA.send(echo()));
    ASSERT_EQ(hostA.receive(8), kEchoAnswer) << service.output();

    std::vector<std::unique_ptr<HostConnection>> connections;
    for (int i = 0; i < kOthers; ++i) {
        connections.push_back(std::make_unique<HostConnection>(port));
        HostConnection& other = *connections.back();
        ASSERT_TRUE(other.send(echoPacket(0, uint16_t(0x0100 + i))));
        ASSERT_TRUE(other.send(echo()));
        ASSERT_EQ(other.receive(8), kEchoAnswer) << "connection " << i;
    }
    std::vector<std::unique_ptr<UdpTestPeer>> datagramHosts;
    for (int i = 0; i < kOthers; ++i) {
        datagramHosts.push_back(std::make_unique<UdpTestPeer>());
        UdpTestPeer& other = *datagramHosts.back();
        ASSERT_TRUE(other.valid());
        ASSERT_TRUE(other.sendTo(udpPort, echoPacket(0, uint16_t(0x0200 + i))));
        ASSERT_TRUE(other.sendTo(udpPort, echo()));
        ASSERT_EQ(other.receive(kAnswerBound), kEchoAnswer) << "UDP sender " << i;
    }

    ASSERT_TRUE(hostA.send(echoPacket(1, 0x0A0A)));
    EXPECT_EQ(hostA.receive(8), kEchoAnswer) << "host A's split command was dropped\n" << service.output();
    EXPECT_EQ(service.stop(), 0);
}

// An echo on the external serial line is answered on the line while a TCP host sends heartbeats,
// each of which is answered.
TEST(SplitAndSerialRoad, AFrameOnTheSerialLineIsAnsweredBesideATcpHostsHeartbeats)
{
    SSerialLineService road;
    ASSERT_TRUE(road.start());
    const PtyPair& line = road.line;
    ServiceProcess& service = road.service;
    const uint16_t port = road.port;

    HostConnection host(port);
    std::atomic<bool> beating{true};
    std::atomic<int> answered{0};
    std::atomic<int> missed{0};
    std::thread heartbeats([&] {
        while (beating) {
            if (!host.send(kHeartbeat) || host.receive(8) != kEchoAnswer) {
                ++missed;
                return;
            }
            ++answered;
        }
    });
    for (uint16_t sn = 1; sn <= 5; ++sn) {
        SHostFrame frame;
        frame.cmd = 0x9999;
        frame.sn = sn;
        ASSERT_TRUE(line.send(frame.bytes()));
        EXPECT_EQ(receiveFrom(line, 8), kEchoAnswer) << "echo " << sn << " on the line\n" << service.output();
    }
    beating = false;
    heartbeats.join();
    EXPECT_EQ(missed.load(), 0) << service.output();
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(service.stop(), 0);
}

// 200 link checks (8 s of handler time) and then an echo arrive on the serial line at once. A TCP
// host that connects once the first check has begun is accepted and its heartbeat answered while
// the echo still waits behind the checks; the echo is answered on the line once they have all run.
// By order, from the log: fewer than 100 checks (4 s of them) have ended when the host is
// accepted (the loop's lines reach the log through a queue, a moment late: that only adds to the
// count). A loop that handled the line's frames itself would accept it only after every check it
// had read, and its first read of the line takes at least one piece of the pseudo-terminal (1,792
// bytes: 112 checks).
TEST(SplitAndSerialRoad, ASerialLinesHeldCommandsLeaveTheLoopToATcpHostsHeartbeat)
{
    constexpr std::size_t kChecks = 200;
    constexpr std::size_t kEndedBeforeAccept = 100;
    const std::string checkBegun = "CHostToArmFrame00ab00::localProcess data";
    const std::string checkEnded = "CHostToArmFrame00ab00::localProcess ret";
    const std::string accepted = "tcpServerListenerCallback ip 127.0.0.1";
    SSerialLineService road;
    ASSERT_TRUE(road.start());
    const PtyPair& line = road.line;
    ServiceProcess& service = road.service;
    const uint16_t port = road.port;

    Bytes serial = linkChecks(kChecks);
    SHostFrame echoFrame;
    echoFrame.cmd = 0x9999;
    echoFrame.sn = 0x0E0E;
    const Bytes echoBytes = echoFrame.bytes();
    serial.insert(serial.end(), echoBytes.begin(), echoBytes.end());
    ASSERT_TRUE(line.send(serial));
    ASSERT_TRUE(service.waitForOutput(checkBegun, kAnswerBound)) << service.output();

    HostConnection host(port);
    ASSERT_TRUE(host.send(kHeartbeat));
    ASSERT_EQ(host.receive(8, kAnswerBound), kEchoAnswer) << service.output();
    EXPECT_TRUE(nothingToRead(line)) << "the line's echo was answered before the heartbeat";

    EXPECT_EQ(receiveFrom(line, 8), kEchoAnswer) << service.output();
    // A handler's line is written before its answer leaves: every check has logged its end.
    const std::string output = service.output();
    EXPECT_EQ(occurrencesBefore(output, checkEnded, std::string::npos), kChecks) << output;
    const std::size_t accept = output.find(accepted);
    ASSERT_NE(accept, std::string::npos) << output;
    const std::size_t endedBeforeAccept = occurrencesBefore(output, checkEnded, accept);
    EXPECT_LT(endedBeforeAccept, kEndedBeforeAccept) << "link checks ended before the TCP host was accepted\n"
                                                     << output;
    ::testing::Test::RecordProperty("link_checks_ended_before_the_accept", std::to_string(endedBeforeAccept));
    EXPECT_EQ(service.stop(), 0);
}
