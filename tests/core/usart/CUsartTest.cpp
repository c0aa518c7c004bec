// The serial lines as the event loop and the output threads use them, with
// each line's device node leading to a pseudo-terminal.
#include "core/usart/CUsart.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/SFrameWrapper.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"
#include "runtime/app/CCenterManager.h"
#include "support/ScopedSysRoot.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/platform/serial/PtyPair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <numeric>

namespace {
using Bytes = std::vector<uint8_t>;
using hostframe_test::frameBytes;

// Records what the host parser hands it, for frames that reach it over a serial line.
struct SReceived {
    EFrameChannelType channel;
    int64_t handle;
    Bytes bytes;
};
std::vector<SReceived>& received()
{
    static std::vector<SReceived> frames;
    return frames;
}

class CSerialProbeFrame : public CHostToArmFrame00 {
public:
    using CHostToArmFrame00::CHostToArmFrame00;
    FrameList localProcess() override
    {
        const auto& frame = getFrameWrapper();
        received().push_back({frame->channelType, frame->interface.handle, frameBytes(*frame)});
        return {};
    }
};
CObjectFactory::Register1<CSerialProbeFrame> g_register("CHostToArmFrame00fe5a");

Bytes probe(uint16_t sn, std::size_t payload = 0)
{
    hostframe_test::SHostFrame frame;
    frame.cmd = 0x00fe;
    frame.sub = 0x5a;
    frame.sn = sn;
    frame.payload = Bytes(payload, 0x33);
    return frame.bytes();
}

constexpr int kLines[] = {0, 2, 4};
const char* const kNodes[] = {"/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS4"};

class UsartLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(ptys[i].valid()) << "no pseudo-terminals on this machine";
            ptys[i].linkAs(sysRoot.path(), kNodes[i]);
        }
        // No host-frame thread runs here: frames are handled on the reading thread. The centre
        // manager (the data manager's owner) puts the program's poster in place when it is made.
        CCenterManager::getInstance();
        CUsart::setLineTaskPoster(nullptr);
        // The lines may have been opened before (on the machine's nodes): open them again on ours.
        usart->RS232UartInit();
        usart->UsartInit(2, B115200);
        usart->UsartInit(4, B115200);
        received().clear();
    }
    void TearDown() override
    {
        // Leave no line on a terminal that is about to vanish.
        std::filesystem::remove_all(sysRoot.path() / "dev");
        for (const int index : kLines) {
            usart->UsartInit(uint8_t(index), B115200);
        }
    }

    ScopedSysRoot sysRoot;
    PtyPair ptys[3];
    CUsart* usart = CUsart::getInstance();
};
}  // namespace

TEST_F(UsartLines, OpensTheThreeLinesWithTheirParameters)
{
    const int fds[] = {usart->GetRS232UsartFd(), usart->GetRS232UartCOM2Fd(), usart->GetExternalUartFd()};
    for (int i = 0; i < 3; ++i) {
        ASSERT_GE(fds[i], 1) << kNodes[i];
        // The descriptor leads to the node of the line.
        struct stat viaFd {
        }, viaNode{};
        ASSERT_EQ(::fstat(fds[i], &viaFd), 0);
        ASSERT_EQ(::stat(ptys[i].slavePath().c_str(), &viaNode), 0);
        EXPECT_EQ(viaFd.st_rdev, viaNode.st_rdev) << kNodes[i];
        termios t{};
        ASSERT_EQ(::tcgetattr(fds[i], &t), 0);
        EXPECT_EQ(::cfgetispeed(&t), speed_t(B115200));
        EXPECT_EQ(t.c_lflag & ICANON, 0u);
    }

    struct Case {
        uint8_t index;
        uint32_t speed, dataBits, param2, param3;
    };
    const Case cases[] = {{0, 4098, 8, 0, 10}, {1, 0, 0, 0, 0}, {2, 4098, 8, 0, 10}, {3, 0, 0, 0, 0},
                          {4, 4098, 8, 0, 10}, {5, 0, 0, 0, 0}, {255, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        const auto param = usart->GetUartParam(c.index);
        EXPECT_EQ(param.speed, c.speed) << int(c.index);
        EXPECT_EQ(param.dataBits, c.dataBits) << int(c.index);
        EXPECT_EQ(param.param2, c.param2) << int(c.index);
        EXPECT_EQ(param.param3, c.param3) << int(c.index);
    }
}

TEST_F(UsartLines, ReceivedFramesReachTheHostParserOnTheLinesChannel)
{
    struct Case {
        int index;
        int pty;
        int fd;
        EFrameChannelType channel;
    };
    const Case cases[] = {{4, 2, usart->GetExternalUartFd(), FrameChannelType_HTA_RS232},
                          {0, 0, usart->GetRS232UsartFd(), FrameChannelType_FATA_RS232}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        received().clear();
        const Bytes first = probe(1, 8);
        const Bytes second = probe(2);
        Bytes both = first;
        both.insert(both.end(), second.begin(), second.end());
        ASSERT_TRUE(ptys[c.pty].send(both));
        ASSERT_TRUE(PtyPair::waitReadable(c.fd, both.size()));
        EXPECT_FALSE(usart->UartCmdParsing(c.index));

        ASSERT_EQ(received().size(), 2u);
        EXPECT_EQ(received()[0].bytes, first);
        EXPECT_EQ(received()[1].bytes, second);
        for (const auto& frame : received()) {
            EXPECT_EQ(frame.channel, c.channel);
            EXPECT_EQ(frame.handle, c.fd);
        }
    }
}

// Frames cut on the loop wait for the host-frame thread in a queue of their line: what a line
// has waiting is bounded, and the frames beyond the bound are dropped with a log.
TEST_F(UsartLines, FramesWaitingForTheirThreadAreBoundedPerLine)
{
    std::vector<std::pair<unsigned, std::function<void()>>> waiting;
    CUsart::setLineTaskPoster([&waiting](unsigned line, std::function<void()> task) {
        waiting.emplace_back(line, std::move(task));
        return true;
    });
    const Bytes frame = probe(6, 2048 - 16);
    const std::size_t fit = CUsart::kMaxQueuedLineBytes / frame.size();
    hostframe_test::LogCapture log;
    const int fd = usart->GetExternalUartFd();
    auto arrive = [&] {
        ASSERT_TRUE(ptys[2].send(frame));
        ASSERT_TRUE(PtyPair::waitReadable(fd, frame.size()));
        EXPECT_FALSE(usart->UartCmdParsing(4));
    };
    for (std::size_t i = 0; i <= fit; ++i) {
        arrive();
    }
    ASSERT_EQ(waiting.size(), fit);
    EXPECT_EQ(log.count(spdlog::level::warn, "line 4 frame dropped"), 1u);
    EXPECT_TRUE(received().empty()) << "nothing is handled on the reading thread";

    for (auto& [line, task] : waiting) {
        EXPECT_EQ(line, 4u);
        task();
    }
    EXPECT_EQ(received().size(), fit);
    // Handled frames make room again.
    arrive();
    EXPECT_EQ(waiting.size(), fit + 1);
}

TEST_F(UsartLines, EachLineHasItsOwnBuffer)
{
    const Bytes frame = probe(3);
    ASSERT_TRUE(ptys[0].send(Bytes(frame.begin(), frame.begin() + 10)));
    ASSERT_TRUE(PtyPair::waitReadable(usart->GetRS232UsartFd(), 10));
    EXPECT_TRUE(usart->UartCmdParsing(0));
    EXPECT_EQ(usart->getUsartBuff(0).held(), 10u);
    EXPECT_EQ(usart->getUsartBuff(4).held(), 0u);
    EXPECT_NE(&usart->getUsartBuff(0), &usart->getUsartBuff(4));
    EXPECT_EQ(&usart->getUsartBuff(0), &usart->getUsartBuff(0));

    // Indexes without a line read nothing.
    for (const int index : {1, 3, 5, -1}) {
        EXPECT_FALSE(usart->UartCmdParsing(index)) << index;
    }
    EXPECT_TRUE(received().empty());
}

TEST_F(UsartLines, SendReachesTheFarEndUpToTheLongestWrite)
{
    const int fd = usart->GetExternalUartFd();
    Bytes longest(10240);
    std::iota(longest.begin(), longest.end(), uint8_t(0));
    usart->SendDataToUart(fd, longest.data(), uint16_t(longest.size()));
    EXPECT_EQ(ptys[2].receive(longest.size()), longest);

    // Too long, or no data: dropped without a word. The marker behind them arrives first.
    Bytes tooLong(10241, 0xEE);
    hostframe_test::LogCapture log;
    usart->SendDataToUart(fd, tooLong.data(), uint16_t(tooLong.size()));
    usart->SendDataToUart(fd, nullptr, 16);
    Bytes marker = probe(9);
    usart->SendDataToUart(fd, marker.data(), uint16_t(marker.size()));
    EXPECT_EQ(ptys[2].receive(marker.size()), marker);
    EXPECT_EQ(log.count("SendDataToUart"), 0u);

    // Front panel line too.
    usart->SendDataToUart(usart->GetRS232UsartFd(), marker.data(), uint16_t(marker.size()));
    EXPECT_EQ(ptys[0].receive(marker.size()), marker);
}

TEST_F(UsartLines, RefusesDescriptorsThatAreNoOpenLine)
{
    hostframe_test::LogCapture log;
    Bytes data = probe(4);
    for (const int fd : {12345, 0, -1}) {
        usart->SendDataToUart(fd, data.data(), uint16_t(data.size()));
        EXPECT_EQ(log.count(spdlog::level::err, fmt::format("SendDataToUart failed with invalid fd: {}", fd)), 1u);
    }
}

TEST_F(UsartLines, LineThatCannotBeOpenedHoldsMinusOne)
{
    std::filesystem::remove(sysRoot.path() / "dev" / "ttyS4");
    hostframe_test::LogCapture log;
    usart->UsartInit(4, B115200);
    EXPECT_EQ(usart->GetExternalUartFd(), -1);
    EXPECT_EQ(log.count(spdlog::level::info, "open usart port 4 fail\n"), 1u);
    EXPECT_FALSE(usart->UartCmdParsing(4));

    Bytes data = probe(5);
    usart->SendDataToUart(-1, data.data(), uint16_t(data.size()));
    EXPECT_EQ(log.count(spdlog::level::err, "SendDataToUart failed with invalid fd: -1"), 1u);

    // An index beyond the lines is ignored.
    usart->UsartInit(5, B115200);
    EXPECT_EQ(log.count("usart port 5"), 0u);
}
