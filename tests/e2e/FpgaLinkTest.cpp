// The service with its FPGA link on loopback, facing the chassis simulator's
// FPGA peer: a raw FPGA frame from a host reaches the peer behind the link
// header, and a frame from the peer reaches the service.
#include "core/udp/UdpTestPeer.h"
#include "sim/CFpgaLinkPeer.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "tests/core/vprotocal/FtaFrameTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A raw FPGA test frame as a host sends it over UDP: 0x18, then the command
// bytes (slot 2 at bytes 2-3, interval at 4, board type at 7).
Bytes rawTestFrame()
{
    Bytes datagram(40, 0);
    datagram[0] = 0x18;
    datagram[2] = 0x02;
    datagram[7] = 0x11;
    for (std::size_t i = 8; i < datagram.size(); ++i) {
        datagram[i] = uint8_t(0xC0 + i);
    }
    return datagram;
}

const Bytes kCommandHeader = {0x30, 0x22, 0x33, 0x44, 0x55, 0x66, 0x40, 0x22, 0x33, 0x44, 0x55, 0x66, 0x0A, 0x00};
}  // namespace

class FpgaLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fpga.valid());
        UdpTestPeer probe;
        ServiceProcess::Options options;
        options.args = {std::to_string(probe.port())};
        m_service = std::make_unique<ServiceProcess>(options);
        ASSERT_TRUE(m_service->start());
        ASSERT_NE(m_service->waitListening(), 0) << m_service->output();
        ASSERT_TRUE(m_service->waitForOutput("createUdpSocket with port: ")) << m_service->output();
        std::smatch match;
        const std::string text = m_service->output();
        ASSERT_TRUE(std::regex_search(text, match, std::regex("createUdpSocket with port: ([0-9]+)")));
        m_udpPort = uint16_t(std::stoi(match[1]));

        ASSERT_TRUE(m_debug.sendTo(m_udpPort, std::string("register")));
        ASSERT_EQ(m_debug.receiveText(), std::string("register ok", 12));
    }
    void TearDown() override
    {
        if (m_service) {
            EXPECT_EQ(m_service->stop(), 0);
        }
    }

    // The next datagram the debug peer gets that equals `expected`.
    bool debugPeerSees(const Bytes& expected)
    {
        for (int i = 0; i < 200; ++i) {
            const auto datagram = m_debug.receive();
            if (!datagram) {
                return false;
            }
            if (*datagram == expected) {
                return true;
            }
        }
        return false;
    }

    CFpgaLinkPeer m_fpga;
    ScopedEnv m_link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_fpga.port())};
    std::unique_ptr<ServiceProcess> m_service;
    uint16_t m_udpPort = 0;
    UdpTestPeer m_debug;
};

TEST_F(FpgaLink, HostRawFrameReachesThePeerAndThePeersAnswerReachesTheService)
{
    const Bytes datagram = rawTestFrame();
    UdpTestPeer host;
    ASSERT_TRUE(host.sendTo(m_udpPort, datagram));

    const auto sent = m_fpga.waitForFrame(
        [](const CFpgaLinkPeer::Frame& frame) { return frame.bytes.size() > 40 && frame.bytes[39] == 0xC8; }, 10s);
    ASSERT_TRUE(sent) << m_service->output();
    // The link header, then the datagram without its first byte and one zero.
    Bytes expected(kCommandHeader);
    expected.resize(32, 0);
    expected.insert(expected.end(), datagram.begin() + 1, datagram.end());
    expected.push_back(0);
    EXPECT_EQ(sent->bytes, expected);

    // An answer from the FPGA side is taken off the link by the service,
    // which copies everything it receives to its debug peers.
    const Bytes payload = {0x0A, 0x00, 0x55, 0xAA, 0x01, 0x02, 0x03, 0x04};
    ASSERT_TRUE(m_fpga.sendAnswer(payload));
    EXPECT_TRUE(debugPeerSees(CFpgaLinkPeer::withAnswerHeader(payload))) << m_service->output();
}

TEST_F(FpgaLink, PeersAnswerIsHandledByTheHandlerOfItsCommandByte)
{
    // A receiving-card reply (command 0xee) for slot 4. No host has asked for
    // receiving-card data yet, so the handler drops it and says so: proof that
    // the frame went through the answer parser to the handler of its command.
    // The peer answers the address the service sends from.
    UdpTestPeer host;
    ASSERT_TRUE(host.sendTo(m_udpPort, rawTestFrame()));
    ASSERT_TRUE(m_fpga.waitForFrame([](const CFpgaLinkPeer::Frame&) { return true; }, 10s)) << m_service->output();

    std::vector<uint8_t> reply = ftaframe_test::fpgaBytes(40, 0xee, 0x01, 4, 0x80, 0);
    ASSERT_TRUE(m_fpga.sendAnswer(reply));
    EXPECT_TRUE(m_service->waitForOutput("CFpgaToArmFrameee no host asked for receiving-card data, slot=4"))
        << m_service->output();
}
