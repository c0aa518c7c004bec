// A host command over TCP through the real event loop, parser, handler, data
// manager and output path, with a handler that only answers.
#include "core/interface/CObjectFactory.h"
#include "core/libevent/CLibevent.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"
#include "support/InProcessLoop.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

class CTestAnswer : public CHostToArmFrame00 {
public:
    using CHostToArmFrame00::CHostToArmFrame00;
    FrameList localProcess() override
    {
        const uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
        return {responseSuccess(ReturnStatus_Success, 0x1234, data, sizeof(data), true)};
    }
};
CObjectFactory::Register1<CTestAnswer> g_register("CHostToArmFrame00fc00");

Bytes request(uint16_t sn, uint8_t flags)
{
    Bytes bytes(16, 0);
    bytes[0] = 0xfc;
    bytes[3] = 16;
    bytes[7] = 0xFF;
    bytes[8] = 0xFF;
    bytes[9] = flags;
    bytes[12] = uint8_t(sn);
    bytes[13] = uint8_t(sn >> 8);
    return bytes;
}

uint16_t u16(const Bytes& b, std::size_t at)
{
    return uint16_t(b[at] | (b[at + 1] << 8));
}
}  // namespace

class HostCommandPath : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_port = InProcessLoop::start(); }
    static void TearDownTestSuite() { InProcessLoop::stop(); }
    static uint16_t s_port;
};
uint16_t HostCommandPath::s_port = 0;

TEST_F(HostCommandPath, AnswerReachesTheAskingConnectionOnly)
{
    HostConnection asking(s_port);
    HostConnection other(s_port);
    ASSERT_TRUE(asking.connected());
    ASSERT_TRUE(other.connected());

    ASSERT_TRUE(asking.send(request(0x0A0B, 0x04)));
    const Bytes answer = asking.receive(36);
    ASSERT_EQ(answer.size(), 36u);
    EXPECT_EQ(u16(answer, 0), 0x00EF);
    EXPECT_EQ(u16(answer, 3), 36);
    EXPECT_EQ(u16(answer, 8), 0x0A0B);  // sequence number echoed
    EXPECT_EQ(u16(answer, 10), 0x00fc);
    EXPECT_EQ(answer[15], 1);
    EXPECT_EQ(u16(answer, 16), 0x1234);
    EXPECT_EQ(Bytes(answer.begin() + 24, answer.begin() + 28), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_TRUE(other.silentFor(200ms));
    EXPECT_TRUE(asking.silentFor(50ms));
}

TEST_F(HostCommandPath, NoAnswerUnlessAsked)
{
    HostConnection host(s_port);
    ASSERT_TRUE(host.send(request(1, 0x00)));
    EXPECT_TRUE(host.silentFor(200ms));
}

TEST_F(HostCommandPath, FrameSplitAcrossReadsIsAnswered)
{
    HostConnection host(s_port);
    const Bytes bytes = request(7, 0x04);
    ASSERT_TRUE(host.send(Bytes(bytes.begin(), bytes.begin() + 5)));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(host.send(Bytes(bytes.begin() + 5, bytes.end())));
    const Bytes answer = host.receive(36);
    ASSERT_EQ(answer.size(), 36u);
    EXPECT_EQ(u16(answer, 8), 7);
}

TEST_F(HostCommandPath, AnswersFollowRequestsInOrderOnOneConnection)
{
    HostConnection host(s_port);
    Bytes burst;
    for (uint16_t sn = 100; sn < 110; ++sn) {
        const Bytes one = request(sn, 0x04);
        burst.insert(burst.end(), one.begin(), one.end());
    }
    ASSERT_TRUE(host.send(burst));
    for (uint16_t sn = 100; sn < 110; ++sn) {
        const Bytes answer = host.receive(36);
        ASSERT_EQ(answer.size(), 36u);
        EXPECT_EQ(u16(answer, 8), sn);
    }
}
