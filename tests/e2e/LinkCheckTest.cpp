// The Ethernet link check over the program's real host channels: a host asks with 0x00AB00, the
// FPGA is asked over SPI, and its answer (here from a fake SPI driver) reaches the host that asked,
// first as the raw frame, then as compact JSON, on UDP and on TCP alike.
#include "core/spi/CSpi.h"
#include "module/htaFrame/CLinkCommands.h"
#include "platform/spi/CFakeSpiDriver.h"
#include "support/InProcessLoop.h"
#include "support/PushFrames.h"
#include "support/SanitizerSlowdown.h"
#include "support/ServiceProcess.h"
#include "tests/module/toFpgaFrame/FpgaFrameTestOutput.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace pushframes;

// The FPGA's answer 0x08/0x00 as it comes off the SPI link.
Bytes phyAnswer()
{
    Bytes bytes(35, 0);
    bytes[0] = 2;
    bytes[14] = 19;
    bytes[16] = 0x08;
    bytes[18] = 1;                       // timed out
    bytes[19] = 0x22, bytes[20] = 0x11;  // PHY id 0x1122
    bytes[21] = 1;                       // link
    bytes[22] = 3;                       // configuration
    bytes[23] = 0x10, bytes[24] = 0x27;  // 10000 sent
    bytes[27] = 7;                       // 7 received
    bytes[31] = 0xFF, bytes[32] = 0xFF, bytes[33] = 0xFF, bytes[34] = 0xFF;
    return bytes;
}

const std::string kJson = R"({"isTimeOut":1,"phyConfigStatus":3,"phyErrorPacketCnt":4294967295,"phyId":4386,)"
                          R"("phyLink":1,"phyRecvPackCnt":7,"phySendPackCnt":10000})";

// A host on UDP: one socket of its own on loopback.
class UdpHost {
public:
    explicit UdpHost(uint16_t port) : m_fd(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(port);
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~UdpHost() { ::close(m_fd); }
    bool send(const Bytes& bytes)
    {
        return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&m_to), sizeof(m_to)) ==
               static_cast<ssize_t>(bytes.size());
    }
    // One datagram, or empty when none comes in time. An answer waits for the FPGA's reply, which
    // a loaded machine (or a sanitizer build) may take seconds to give.
    Bytes receive(int timeoutMs = 10000 * sanitizer::kSlowdown)
    {
        pollfd wait{m_fd, POLLIN, 0};
        if (::poll(&wait, 1, timeoutMs) <= 0) {
            return {};
        }
        Bytes bytes(2048);
        const ssize_t count = ::recv(m_fd, bytes.data(), bytes.size(), 0);
        bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        return bytes;
    }

private:
    int m_fd;
    sockaddr_in m_to{};
};

class LinkCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_udpPort = ServiceProcess::freePort();
        s_tcpPort = InProcessLoop::start(s_udpPort);
    }
    static void TearDownTestSuite() { InProcessLoop::stop(); }

    void SetUp() override
    {
        m_previous = ISpiDriver::install(m_fpga);
        m_spi = std::make_unique<CSpi>();
        CSPICheckEth2::setAnswerReaderForTesting(
            [this](SFrameWrapper& frame) { return m_spi->FpgaExtiInterupthandler(frame); });
    }
    void TearDown() override
    {
        CSPICheckEth2::setAnswerReaderForTesting(nullptr);
        m_spi.reset();
        ISpiDriver::install(m_previous);
    }

    // The SPI requests handed to the output, as bytes.
    std::vector<Bytes> spiRequests() const
    {
        std::vector<Bytes> all;
        for (const auto& composite : m_out.spi) {
            for (const auto& wrapper : composite->getFrameWrappers()) {
                all.emplace_back(wrapper->data.get(), wrapper->data.get() + wrapper->bufferSize);
            }
        }
        return all;
    }

    static uint16_t s_udpPort;
    static uint16_t s_tcpPort;
    std::shared_ptr<CFakeSpiDriver> m_fpga = std::make_shared<CFakeSpiDriver>();
    std::shared_ptr<ISpiDriver> m_previous;
    std::unique_ptr<CSpi> m_spi;
    RecordingFpgaOutput m_out;
};
uint16_t LinkCheck::s_udpPort = 0;
uint16_t LinkCheck::s_tcpPort = 0;

}  // namespace

TEST_F(LinkCheck, UdpRequesterGetsTheRawAnswerThenItsJson)
{
    UdpHost host(s_udpPort);
    m_fpga->queueAnswer(phyAnswer());
    ASSERT_TRUE(host.send(hostFrame(0x00ab, 0x00, 0x0101, {0})));
    EXPECT_EQ(host.receive(), phyAnswer());
    const Bytes json = host.receive();
    EXPECT_EQ(std::string(json.begin(), json.end()), kJson);

    // The request to the back board's FPGA, over SPI.
    const std::vector<Bytes> requests = spiRequests();
    ASSERT_EQ(requests.size(), 1u);
    Bytes expected(36, 0);
    expected[0] = 1, expected[1] = 0xF1, expected[3] = 1, expected[6] = 0xF1, expected[14] = 20, expected[16] = 0x07;
    EXPECT_EQ(requests[0], expected);
}

TEST_F(LinkCheck, DataByteOtherThanZeroDoesNothing)
{
    UdpHost host(s_udpPort);
    m_fpga->queueAnswer(phyAnswer());
    ASSERT_TRUE(host.send(hostFrame(0x00ab, 0x00, 0x0102, {1})));
    EXPECT_TRUE(host.receive(500).empty());
    EXPECT_TRUE(spiRequests().empty());
}

TEST_F(LinkCheck, TcpRequesterGetsBothRepliesOnItsConnection)
{
    HostConnection host(s_tcpPort);
    ASSERT_TRUE(host.connected());
    m_fpga->queueAnswer(phyAnswer());
    ASSERT_TRUE(host.send(hostFrame(0x00ab, 0x00, 0x0103, {0})));
    EXPECT_EQ(host.receive(35), phyAnswer());
    const Bytes json = host.receive(kJson.size());
    EXPECT_EQ(std::string(json.begin(), json.end()), kJson);
}

TEST_F(LinkCheck, ShortAnswerIsPassedOnWithoutJson)
{
    UdpHost host(s_udpPort);
    Bytes shortAnswer = phyAnswer();
    shortAnswer[14] = 18;
    shortAnswer.resize(34);
    m_fpga->queueAnswer(shortAnswer);
    ASSERT_TRUE(host.send(hostFrame(0x00ab, 0x00, 0x0104, {0})));
    EXPECT_EQ(host.receive(), shortAnswer);
    EXPECT_TRUE(host.receive(500).empty());
}
