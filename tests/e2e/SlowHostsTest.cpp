// Hosts that take their time hold nothing the others need. A host reading a screen's quick file
// that takes its answer slowly, while a second host sends writes to that file: a third host's
// read of another screen's file is answered while the slow read still runs, the writes land, and
// the slow host gets the range as it was when it asked. Slow HTTP senders and idle HTTP
// connections from several clients: a normal request is answered while they are all still
// connected.
#include "support/Eventually.h"
#include "support/LoopbackClient.h"
#include "support/NetportScreenRoad.h"
#include "support/QuickFileHost.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using lebytes::le;
using loopbackclient::connectFrom;
using quickfilehost::Bytes;
using quickfilehost::kHead;
using quickfilehost::parseAnswer;
using quickfilehost::readAnswer;
using quickfilehost::record;
using namespace std::chrono_literals;

class SlowHosts : public netportroad::DemoChassisRoad {};

// A new screen's id; -1 when the service did not create it.
int newScreen(HostConnection& host, const ServiceProcess& service)
{
    if (!host.send(netportroad::createScreen())) {
        return -1;
    }
    const Bytes created = netportroad::receiveFrame(host);
    EXPECT_EQ(created.size(), 36u) << service.output();
    return created.size() == 36u ? int(le(created, 16, 4)) : -1;
}

Bytes pattern(std::size_t size, uint8_t seed)
{
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = uint8_t(i * 7 + seed);
    }
    return data;
}

// The most the kernel lets a socket's send buffer grow to (the third of net.ipv4.tcp_wmem); 4 MiB
// when it cannot be read.
std::size_t largestSendBuffer()
{
    std::ifstream file("/proc/sys/net/ipv4/tcp_wmem");
    std::size_t least = 0;
    std::size_t initial = 0;
    std::size_t largest = 0;
    return file >> least >> initial >> largest ? largest : std::size_t(4U << 20);
}

// Still open from the server's side: nothing arrived, no end, no error.
bool stillConnected(int fd)
{
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace

TEST_F(SlowHosts, AnotherScreensQuickFileReadIsAnsweredWhileASlowReadAndWritesToItsFileWait)
{
    // Bytes of an answer that may sit between the service and a host that has not taken them yet:
    // the kernel's largest send buffer, the slow host's fixed receive buffer (doubled by the
    // kernel), and the service's last piece and output. A read is still being answered by the
    // service while its host has more than this to take.
    constexpr int kReceiveBuffer = 128 * 1024;
    const std::size_t inFlight = largestSendBuffer() + 2 * kReceiveBuffer + (2U << 20);
    // Larger than that by far: the slow host is still in the middle of its answer, with more to
    // come than can be on the way, when the other screen's read is answered.
    const auto bigSize = uint32_t(std::min<std::size_t>(2 * inFlight + (4U << 20), 64U << 20));
    constexpr uint32_t kSmallSize = 1000;
    // More writes than the pool has threads: each would hold one while it waits for the file.
    constexpr std::size_t kWrites = 45;
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    HostConnection host(port);
    const int bigId = newScreen(host, service);
    const int smallId = newScreen(host, service);
    ASSERT_GE(bigId, 0);
    ASSERT_GE(smallId, 0);
    ASSERT_NE(bigId, smallId);
    const auto big = uint8_t(bigId);
    const auto small = uint8_t(smallId);
    const Bytes bigHead = pattern(4096, 1);
    const Bytes smallData = pattern(kSmallSize, 5);
    ASSERT_TRUE(host.send(pushframes::hostFrame(0x0008, 0x02, 3, record(big, 0, 4096, bigSize, bigHead))));
    ASSERT_TRUE(host.send(pushframes::hostFrame(0x0008, 0x02, 4, record(small, 0, kSmallSize, kSmallSize, smallData))));
    ASSERT_TRUE(quickfilehost::waitForFile(host, big, bigSize)) << service.output();
    ASSERT_TRUE(quickfilehost::waitForFile(host, small, kSmallSize)) << service.output();

    // The slow host asks for the whole big file and takes its answer at about 400 KB/s, well above
    // the least rate a reader must keep.
    quickfilehost::PacedReader slow(port, kReceiveBuffer);
    ASSERT_TRUE(slow.send(pushframes::hostFrame(0x0008, 0x04, 300, record(big, 0, bigSize))));
    slow.start(16 * 1024, 40ms);
    ASSERT_TRUE(eventually([&] { return slow.total() != 0; }, sanitizer::stretched(60s))) << service.output();
    const std::size_t packets = (kHead + bigSize + quickfilehost::kChunk - 1) / quickfilehost::kChunk;
    ASSERT_EQ(slow.total(), kHead + bigSize + quickfilehost::kPacketHeader * packets);

    // Four-byte writes to the big file from a second host, each of its own bytes.
    HostConnection writer(port);
    for (std::size_t i = 0; i < kWrites; ++i) {
        const Bytes data = {0xA0, uint8_t(i), 0xA1, uint8_t(i)};
        ASSERT_TRUE(writer.send(
            pushframes::hostFrame(0x0008, 0x02, uint16_t(400 + i), record(big, uint32_t(4 * i), 4, bigSize, data))));
    }
    // A host's commands are taken in the order it sent them, and the hosts' in turn: once the
    // writer's next query is answered, every write has been taken in, and the other read cannot
    // slip in between them.
    ASSERT_FALSE(quickfilehost::quickFileState(writer, big).empty()) << service.output();

    // A third host reads the other screen's file: answered while the slow host still has more of
    // its answer to come than can be on the way, so while the service is still sending it.
    HostConnection other(port);
    ASSERT_TRUE(other.send(pushframes::hostFrame(0x0008, 0x04, 500, record(small, 0, kSmallSize))));
    const quickfilehost::SReadResult answer = quickfilehost::readAnswerAlive(other, 500, [&] { return slow.done(); });
    const std::size_t slowTaken = slow.taken();
    EXPECT_LT(slowTaken + inFlight, slow.total())
        << "the other screen's read was not answered before the slow host had " << slowTaken << " of " << slow.total()
        << " bytes: the slow read was (nearly) over";
    ASSERT_TRUE(answer.fault.empty()) << answer.fault << service.output();
    ASSERT_FALSE(answer.refused);
    ASSERT_EQ(answer.answer.size(), kHead + kSmallSize);
    EXPECT_EQ(Bytes(answer.answer.begin() + kHead, answer.answer.end()), smallData);

    // Now the slow host takes the rest: its read is whole, the range as it was when asked for.
    slow.hurry();
    const Bytes slowStream = slow.finish();
    const quickfilehost::SReadResult slowAnswer = parseAnswer(slowStream, 300);
    ASSERT_TRUE(slowAnswer.fault.empty()) << slowAnswer.fault << service.output();
    const Bytes& data = slowAnswer.answer;
    ASSERT_EQ(data.size(), kHead + bigSize);
    EXPECT_EQ(Bytes(data.begin() + kHead, data.begin() + kHead + 4096), bigHead) << "the range as it was asked for";
    EXPECT_EQ(le(data, 36, 4), crc32(0, data.data() + kHead, bigSize)) << "the head's CRC-32 is the one of the data";

    // Every write lands.
    Bytes expected;
    for (std::size_t i = 0; i < kWrites; ++i) {
        expected.insert(expected.end(), {0xA0, uint8_t(i), 0xA1, uint8_t(i)});
    }
    // A connection of its own: the first one sat idle past its time-out meanwhile.
    HostConnection checker(port);
    Bytes written;
    const auto allWritten = [&] {
        if (!checker.send(pushframes::hostFrame(0x0008, 0x04, 600, record(big, 0, 4 * kWrites)))) {
            return false;
        }
        const quickfilehost::SReadResult read = readAnswer(checker, 600);
        written =
            read.answer.size() == kHead + 4 * kWrites ? Bytes(read.answer.begin() + kHead, read.answer.end()) : Bytes{};
        return written == expected;
    };
    EXPECT_TRUE(eventually(allWritten, sanitizer::stretched(60s))) << ::testing::PrintToString(written);
}

TEST(SlowHttpClients, ANormalRequestIsAnsweredWhileSlowSendersAndIdleConnectionsHoldOn)
{
    const uint16_t httpPort = ServiceProcess::freePort();
    ScopedEnv http{"VORA_HTTP_PORT", std::to_string(httpPort)};
    // Nobody is closed for slowness while the test runs, however loaded the machine.
    ScopedEnv headLimit{"VORA_HTTP_HEAD_SECONDS", "3600"};
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    httplib::Client client("127.0.0.1", httpPort);
    client.set_connection_timeout(std::chrono::duration_cast<std::chrono::seconds>(sanitizer::stretched(10s)).count());
    client.set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(sanitizer::stretched(60s)).count());
    const auto answersNormally = [&] {
        const auto answer = client.Get("/getParam?spdlog_level=1");
        return answer && answer->status == 200;
    };
    ASSERT_TRUE(eventually(answersNormally, std::chrono::seconds(20))) << service.output();

    // Eight clients that send a request head a byte at a time, first; then 200 idle connections
    // from ten other clients.
    std::vector<int> slowSenders;
    for (int i = 0; i < 8; ++i) {
        const int fd = connectFrom("127.0.0." + std::to_string(20 + i), httpPort);
        ASSERT_GE(fd, 0);
        const std::string start = "GET /getParam?spdlog_level=1 HTTP/1.1\r\nHost: device\r\nX-Slow: ";
        ASSERT_EQ(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), ssize_t(start.size()));
        slowSenders.push_back(fd);
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling) {
            for (const int fd : slowSenders) {
                ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectFrom("127.0.0." + std::to_string(2 + i / 20), httpPort);
        EXPECT_GE(fd, 0);
        idle.push_back(fd);
    }

    EXPECT_TRUE(answersNormally()) << service.output();
    std::size_t connected = 0;
    for (const int fd : slowSenders) {
        connected += stillConnected(fd) ? 1 : 0;
    }
    for (const int fd : idle) {
        connected += fd >= 0 && stillConnected(fd) ? 1 : 0;
    }
    EXPECT_EQ(connected, slowSenders.size() + idle.size()) << "answered while they were all still connected";

    trickling = false;
    trickle.join();
    for (const int fd : slowSenders) {
        ::close(fd);
    }
    for (const int fd : idle) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    EXPECT_EQ(service.stop(), 0) << service.output();
}
