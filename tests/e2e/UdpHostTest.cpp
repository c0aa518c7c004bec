// The UDP host port of the running service, seen from a host on loopback.
#include "core/udp/UdpTestPeer.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <regex>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// The probe goes out of scope on return, so the result is just a number that nothing reserves.
// SetUpTestSuite therefore reads the port in use from the service's own output.
uint16_t freeUdpPort()
{
    UdpTestPeer probe;
    return probe.port();
}
}  // namespace

class UdpHost : public ::testing::Test {
protected:
    // One service process serves every test of the suite, so whatever a test leaves registered in
    // it is still there for the next one.
    static void SetUpTestSuite()
    {
        ServiceProcess::Options options;
        options.args = {std::to_string(freeUdpPort())};
        s_service = new ServiceProcess(options);
        {
            // 127.0.0.1 never names the relay peer: 127.0.0.2 may, 127.0.0.3 may not.
            ScopedEnv debugPeers("VORA_UDP_DEBUG_PEERS", std::string("127.0.0.1,127.0.0.2"));
            // The start has to stay inside this block: the child process takes its environment
            // when it is launched, and the variable is gone again after the brace.
            ASSERT_TRUE(s_service->start());
        }
        s_tcpPort = s_service->waitListening();
        ASSERT_NE(s_tcpPort, 0) << s_service->output();
        ASSERT_TRUE(s_service->waitForOutput("createUdpSocket with port: ")) << s_service->output();
        std::smatch match;
        // A named copy, because the smatch keeps iterators into the string it searched and is read
        // after the search.
        const std::string text = s_service->output();
        ASSERT_TRUE(std::regex_search(text, match, std::regex("createUdpSocket with port: ([0-9]+)")));
        s_udpPort = uint16_t(std::stoi(match[1]));
    }
    static void TearDownTestSuite()
    {
        // Stopping comes before the delete, and the exit status covers the whole suite: a crash in
        // any test's traffic shows up here.
        EXPECT_EQ(s_service->stop(), 0);
        delete s_service;
        s_service = nullptr;
    }

    static ServiceProcess* s_service;
    static uint16_t s_tcpPort;
    static uint16_t s_udpPort;
};
ServiceProcess* UdpHost::s_service = nullptr;
uint16_t UdpHost::s_tcpPort = 0;
uint16_t UdpHost::s_udpPort = 0;

TEST_F(UdpHost, ServiceTextsAreAnswered)
{
    UdpTestPeer host;
    ASSERT_TRUE(host.sendTo(s_udpPort, std::string("rk-ver")));
    const auto version = host.receiveText();
    ASSERT_TRUE(version);
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // build-dependent rest open.
    EXPECT_EQ(version->rfind("rk-ver: build time ", 0), 0u) << *version;
    EXPECT_NE(version->find("svn "), std::string::npos) << *version;

    ASSERT_TRUE(host.sendTo(s_udpPort, std::string("jz-speed:250")));
    EXPECT_EQ(host.receiveText(), std::string("jz-speed:250 OK"));
    // 70000 is above 65535, the largest 16-bit value; the error reply does not repeat the number.
    ASSERT_TRUE(host.sendTo(s_udpPort, std::string("jz-speed:70000")));
    EXPECT_EQ(host.receiveText(), std::string("jz-speed: error"));
}

TEST_F(UdpHost, RegisteredDebugPeerSeesHostTcpFrames)
{
    UdpTestPeer debugPeer;
    ASSERT_TRUE(debugPeer.sendTo(s_udpPort, std::string("register")));
    // This reply must be read before the host sends, or the receive that expects the mirrored
    // frame would get it instead.
    const auto registered = debugPeer.receive();
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->size(), 12u);

    HostConnection host(s_tcpPort);
    ASSERT_TRUE(host.connected());
    Bytes frame(20, 0);
    frame[0] = 0xfc;
    frame[1] = 0x7e;
    // The length field equals the frame's full size, header included: 20 in the low byte, 0 in the
    // next.
    frame[3] = 20;
    frame[19] = 0x5A;
    ASSERT_TRUE(host.send(frame));
    EXPECT_EQ(debugPeer.receive(), frame);

    // The service outlives this test, so the peer takes itself off again.
    ASSERT_TRUE(debugPeer.sendTo(s_udpPort, std::string("unregister")));
    const auto unregistered = debugPeer.receive();
    ASSERT_TRUE(unregistered);
    EXPECT_EQ(unregistered->size(), 14u);
}

TEST_F(UdpHost, OnlyAnAllowedSenderNamesTheRelayPeer)
{
    UdpTestPeer allowed("127.0.0.2");
    UdpTestPeer other("127.0.0.3");
    ASSERT_TRUE(allowed.valid());
    ASSERT_TRUE(other.valid());
    Bytes command(16, 0);
    command[0] = 0xEB;
    command[3] = 16;
    command[5] = 0x55;
    command[6] = 0xEE;
    command[7] = 0xCC;

    ASSERT_TRUE(other.sendTo(s_udpPort, command));
    EXPECT_TRUE(s_service->waitForOutput("CUdpServer refused relay peer from 127.0.0.3")) << s_service->output();
    ASSERT_TRUE(allowed.sendTo(s_udpPort, command));
    EXPECT_TRUE(s_service->waitForOutput("tarvik parseRecvData ip 127.0.0.2")) << s_service->output();
    EXPECT_EQ(s_service->output().find("parseRecvData ip 127.0.0.3"), std::string::npos);
}
