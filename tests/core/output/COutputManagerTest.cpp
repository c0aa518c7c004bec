/*
 * Runs the output manager with its real worker threads over a fake environment and checks where
 * frames go and what is written into their wrappers on the way. setOutputBaseFrame picks the
 * thread by channel, accepts or refuses the frame, and stamps and queues an accepted one. The
 * stamping happens on the calling thread, so stamps, handles and the manager's log lines are
 * checked straight after the call, while what a worker writes has to be waited for first. The
 * sequence counter is static and outlives a test, so a test that checks numbers sets it
 * beforehand.
 */
#include "core/output/CArmIICOutputThread.h"
#include "core/output/CBaseOutputThread.h"
#include "core/output/CFpgaLanOutputThread.h"
#include "core/output/CFpgaSpiOutputThread.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/OutputTestSupport.h"
#include "core/usart/CUsart.h"
#include "support/ScopedSysRoot.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <set>
#include <typeindex>
#include <typeinfo>
#include <vector>

using namespace outputtest;

namespace {

class OutputManagerTest : public ::testing::Test {
protected:
    void send(const std::shared_ptr<SFrameWrapper>& wrapper)
    {
        manager.setOutputBaseFrame(std::make_shared<COutputRawFrame>(wrapper));
    }

    // Declared first: outlives the threads that log into it.
    LogCapture logs;
    // Built before the manager, whose threads use it, and destroyed after it.
    FakeOutputEnvironment environment;
    TestOutputManager manager{environment};
};

}  // namespace

TEST_F(OutputManagerTest, EveryChannelHasTheThreadOfItsLink)
{
    const std::type_index base = typeid(CBaseOutputThread);
    // Marks channels without a thread: no object can have the type void.
    const std::type_index none = typeid(void);
    // Row 1 has to stay ahead of rows 12 and 16: the log count also matches the start of a longer
    // line, so once those two are logged, the text ending in 1 would be found as well. The last
    // two rows are values outside the run of channels and must answer null too.
    const std::vector<std::pair<int, std::type_index>> table = {
        {0, base},
        {1, base},
        {2, none},
        {3, base},
        {4, base},
        {5, none},
        {6, typeid(CFpgaSpiOutputThread)},
        {7, typeid(CFpgaLanOutputThread)},
        {8, base},
        {9, base},
        {10, base},
        {11, base},
        {12, none},
        {13, base},
        {14, base},
        {15, typeid(CArmIICOutputThread)},
        {16, none},
        {-1, none},
        {255, none},
    };
    for (const auto& [value, expected] : table) {
        CBaseOutputThread* thread = manager.getOutputThread(static_cast<EFrameChannelType>(value));
        const std::string missing = "OutputThread not exist: " + std::to_string(value);
        if (expected == none) {
            EXPECT_EQ(thread, nullptr) << value;
            EXPECT_EQ(logs.count(spdlog::level::critical, missing), 1u) << value;
        } else {
            ASSERT_NE(thread, nullptr) << value;
            // Compares the exact type of the object, so a derived thread in a base row fails as
            // well.
            EXPECT_EQ(std::type_index(typeid(*thread)), expected) << value;
            EXPECT_EQ(logs.count(spdlog::level::critical, missing), 0u) << value;
        }
    }
    // One thread of each kind serves all its channels.
    EXPECT_EQ(manager.getOutputThread(FrameChannelType_HTA_LAN), manager.getOutputThread(FrameChannelType_ATLA_RS232));
}

TEST_F(OutputManagerTest, WrappersGetConsecutiveSequenceNumbersAndTheTime)
{
    TestOutputManager::frameSquence = 41;
    environment.setNow(777);
    FrameWrapperList wrappers = {makeWrapper(FrameChannelType_ATH_LAN), makeWrapper(FrameChannelType_ATH_LAN),
                                 makeWrapper(FrameChannelType_ATH_LAN)};
    // The batch takes 41 to 43 in list order, one number per wrapper and not one per frame, so the
    // next frame gets 44 and the counter is left at 45, the next number to give out.
    manager.setOutputBaseFrame(std::make_shared<COutputSerialFrame>(wrappers));
    auto next = makeWrapper(FrameChannelType_ATH_LAN);
    send(next);

    std::vector<uint64_t> numbers;
    for (const auto& wrapper : wrappers) {
        numbers.push_back(wrapper->timeStamp);
        EXPECT_EQ(wrapper->time, 777u);
    }
    EXPECT_EQ(numbers, (std::vector<uint64_t>{41, 42, 43}));
    EXPECT_EQ(next->timeStamp, 44u);
    EXPECT_EQ(TestOutputManager::frameSquence, 45u);

    ASSERT_TRUE(environment.waitForSent(4));
    std::vector<uint64_t> sentNumbers;
    for (const auto& sent : environment.sent()) {
        sentNumbers.push_back(sent.wrapper->timeStamp);
    }
    EXPECT_EQ(sentNumbers, (std::vector<uint64_t>{41, 42, 43, 44}));
}

TEST_F(OutputManagerTest, FramesLeaveOnTheThreadOfTheirChannel)
{
    struct Case {
        EFrameChannelType channel;
        // Linux keeps 15 characters of a thread name, so CBaseOutputThread shows as
        // CBaseOutputThre.
        const char* threadName;
    };
    const Case cases[] = {
        {FrameChannelType_ATH_LAN, "CBaseOutputThre"},
        {FrameChannelType_ATFA_RS232, "CBaseOutputThre"},
        {FrameChannelType_ATF_LAN, "CFpgaLanOutputT"},
        {FrameChannelType_IIC7, "CFpgaLanOutputT"},
    };
    for (const auto& c : cases) {
        auto wrapper = makeWrapper(c.channel, 64);
        // The sent list keeps growing over the loop; waiting for one more than before makes back()
        // this round's frame.
        const std::size_t before = environment.sent().size();
        send(wrapper);
        ASSERT_TRUE(environment.waitForSent(before + 1)) << c.channel;
        const auto sent = environment.sent().back();
        EXPECT_EQ(sent.wrapper, wrapper) << c.channel;
        EXPECT_EQ(sent.threadName, c.threadName) << c.channel;
    }
    // SPI frames are written to the SPI link by the SPI thread, which runs the
    // FPGA link loop and its thread name.
    auto spi = makeWrapper(FrameChannelType_ATF_SPI, 64);
    send(spi);
    ASSERT_TRUE(environment.waitForSpiWrites(1));
    const auto written = environment.spiWrites().front();
    EXPECT_EQ(written.bytes, std::vector<uint8_t>(spi->data.get(), spi->data.get() + spi->bufferSize));
    EXPECT_EQ(written.threadName, "CFpgaLanOutputT");
}

TEST_F(OutputManagerTest, UnroutableAndRefusedFramesAreDroppedUnstamped)
{
    // A start value of 100 shows that a dropped frame uses up no number: the counter stays there,
    // and the first accepted frame gets 100.
    TestOutputManager::frameSquence = 100;
    const std::string dropped = "COutputManager/setOutputBaseFrame isOutputFrameThrough false";

    auto lan = makeWrapper(FrameChannelType_FTA_LAN, 64);
    send(lan);
    EXPECT_EQ(logs.count(spdlog::level::critical, "OutputThread not exist: 5"), 1u);
    EXPECT_EQ(logs.count(spdlog::level::debug, dropped), 1u);

    environment.upgrading = true;
    auto panel = makeWrapper(FrameChannelType_ATFA_RS232, 16);
    send(panel);
    EXPECT_EQ(logs.count(spdlog::level::debug, dropped), 2u);
    EXPECT_EQ(lan->timeStamp, 0u);
    EXPECT_EQ(panel->timeStamp, 0u);
    EXPECT_EQ(TestOutputManager::frameSquence, 100u);

    // The upgrade's own frames still reach the front panel.
    auto upgrade = makeWrapper(FrameChannelType_ATFA_RS232, 16);
    // The control type, not the channel, is what lets this frame past the refusal that stopped
    // panel.
    upgrade->ctlType = FrameControlType_UPGRADE_ATFA_RS232;
    send(upgrade);
    EXPECT_EQ(upgrade->timeStamp, 100u);
    ASSERT_TRUE(environment.waitForSent(1));
    EXPECT_EQ(environment.sentKeys(), std::vector<uint64_t>{upgrade->frameKey});
}

TEST_F(OutputManagerTest, SerialLinesGetTheirDescriptorWhenLeftEmpty)
{
    // Three lines open on nodes of their own, so that each has a descriptor of its own and a line
    // mixed up with another shows (regular files will do: only the descriptors matter here).
    ScopedSysRoot sysRoot;
    CUsart* usart = CUsart::getInstance();
    const uint8_t lines[] = {0, 2, 4};
    for (const char* node : {"/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS4"}) {
        sysRoot.makeRegularNode(node);
    }
    for (const uint8_t line : lines) {
        usart->UsartInit(line, B115200);
    }
    struct LinesClosedAtEnd {
        const uint8_t* lines;
        ScopedSysRoot& root;
        // A destructor, so that it also runs when an ASSERT below returns early. The nodes go
        // first, because with them in place UsartInit could open the lines again. closeLines is
        // declared after sysRoot and is therefore destroyed while the root still exists.
        ~LinesClosedAtEnd()
        {
            std::filesystem::remove_all(root.path() / "dev");
            for (int i = 0; i < 3; ++i) {
                CUsart::getInstance()->UsartInit(lines[i], B115200);
            }
        }
    } closeLines{lines, sysRoot};
    const std::set<int> fds = {usart->GetRS232UsartFd(), usart->GetRS232UartCOM2Fd(), usart->GetExternalUartFd()};
    ASSERT_EQ(fds.size(), 3u);
    // 0 stands for a handle left empty, so a line on descriptor 0 would look unfilled; the check
    // also turns away negative descriptors.
    ASSERT_GE(*fds.begin(), 1);

    struct Case {
        EFrameChannelType channel;
        int64_t handle;
        int64_t expected;
    };
    const Case cases[] = {
        {FrameChannelType_ATFA_RS232, 0, usart->GetRS232UsartFd()},
        {FrameChannelType_ATLA_RS232, 0, usart->GetRS232UartCOM2Fd()},
        {FrameChannelType_ATH_RS232, 0, usart->GetExternalUartFd()},
        {FrameChannelType_HTA_RS232, 0, usart->GetExternalUartFd()},
        {FrameChannelType_ATH_RS232, 77, 77},  // set by the producer: kept
        {FrameChannelType_ATH_LAN, 0, 0},      // no serial line
    };
    for (const auto& c : cases) {
        auto wrapper = makeWrapper(c.channel, 16);
        wrapper->interface.handle = c.handle;
        send(wrapper);
        EXPECT_EQ(wrapper->interface.handle, c.expected) << c.channel << " " << c.handle;
    }
}

TEST_F(OutputManagerTest, ShortFpgaLanFramesAreLoggedAndStillSent)
{
    const std::string shortLine = "updateOutputFrameControlType: sfw->bufferSize len = ";
    // 47 and 48 bytes sit on either side of the limit: 47 is logged as short, 48 is not.
    auto shortFrame = makeWrapper(FrameChannelType_ATF_LAN, 47);
    auto fullFrame = makeWrapper(FrameChannelType_ATF_LAN, 48);
    send(shortFrame);
    send(fullFrame);

    EXPECT_EQ(logs.count(spdlog::level::err, shortLine + "47< channel len"), 1u);
    // Searching for the text without the length would find a line for either frame, so a count of
    // 1 shows that the 48-byte frame logged nothing.
    EXPECT_EQ(logs.count(spdlog::level::err, shortLine), 1u);
    ASSERT_TRUE(environment.waitForSent(2));
    EXPECT_EQ(environment.sentKeys(), (std::vector<uint64_t>{shortFrame->frameKey, fullFrame->frameKey}));
}
