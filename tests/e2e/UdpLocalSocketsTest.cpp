// A local program that sends each request from a socket of its own is one host, not one per socket:
// beside 500 loopback sockets that each send two link checks (each holds the host-frame thread
// 40 ms), another host's lone query waits for a few link checks, not for one of every socket.
#include "core/udp/UdpTestPeer.h"
#include "support/LittleEndianBytes.h"
#include "support/NetworkHost.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/SanitizerSlowdown.h"
#include "support/ServiceProcess.h"
#include "support/ServiceUdpPort.h"
#include "support/TextCount.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using lebytes::le;
using serviceudp::udpPortOf;
using textcount::countBetween;
using namespace std::chrono_literals;

const std::string kLinkCheckRun = "CHostToArmFrame00ab00::localProcess data";

}  // namespace

TEST(UdpLocalSockets, ALocalProgramSendingFromManySocketsIsOneHostInTheTurns)
{
    static constexpr std::size_t kSockets = 500;
    UdpTestPeer probe;
    ServiceProcess::Options options;
    options.args = {std::to_string(probe.port())};
    ServiceProcess service(options);
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    const uint16_t udpPort = udpPortOf(service);
    ASSERT_NE(udpPort, 0) << service.output();

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(udpPort);
    const Bytes check = pushframes::hostFrame(0x00AB, 0x00, 1, Bytes(4, 0));
    std::vector<UniqueFd> sockets;
    for (std::size_t i = 0; i < kSockets; ++i) {
        sockets.emplace_back(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ASSERT_GE(sockets.back().get(), 0);
        for (int n = 0; n < 2; ++n) {
            ASSERT_EQ(::sendto(sockets.back().get(), check.data(), check.size(), 0, reinterpret_cast<sockaddr*>(&to),
                               sizeof(to)),
                      static_cast<ssize_t>(check.size()));
        }
        // Paced a little, so that the service's socket buffer, not the turns, never drops one.
        if (i % 10 == 9) {
            std::this_thread::sleep_for(1ms);
        }
    }
    // The sockets' link checks have begun to run: their host has its turn now.
    while (countBetween(service.output(), kLinkCheckRun, 0, std::string::npos) < 3) {
        ASSERT_TRUE(service.running());
        std::this_thread::sleep_for(20ms);
    }

    UniqueFd local =
        networkhost::connectFrom(htonl(INADDR_LOOPBACK), port, sanitizer::stretched(std::chrono::seconds(60)));
    ASSERT_GE(local.get(), 0);
    ASSERT_TRUE(networkhost::sendAll(local.get(), queryFrame(0x7FFF, 0x00, 7)));
    const Bytes answer = networkhost::receiveAll(local.get(), 8);
    ASSERT_EQ(answer.size(), 8u) << service.output();
    EXPECT_EQ(le(answer, 0, 2), 0x00F1u);

    const std::string output = service.output();
    const std::size_t query = output.rfind("CHostToArmFrame000100 localProcess");
    ASSERT_NE(query, std::string::npos) << output;
    const std::size_t arrival = output.rfind("tcpServerListenerCallback ip 127.0.0.1", query);
    ASSERT_NE(arrival, std::string::npos) << output;
    const std::size_t between = countBetween(output, kLinkCheckRun, arrival, query);
    // The sockets' host (one), the link check running at the arrival, and a few while the query
    // travels from the connect to the loop: against one of each of the 500 sockets' turns.
    EXPECT_LE(between, 6u) << output.substr(arrival, query - arrival);
    std::printf("%zu link checks ran between the other host's arrival and its query, %zu before it\n", between,
                countBetween(output, kLinkCheckRun, 0, arrival));
    sockets.clear();
    EXPECT_EQ(service.stop(), 0);
}
