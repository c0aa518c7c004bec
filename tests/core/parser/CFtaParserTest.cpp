#include "core/interface/CObjectFactory.h"
#include "core/interface/IDataToHost.h"
#include "core/parser/CFtaParser.h"
#include "core/vprotocal/fta_frame/CFpgaToArmBaseFrame.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/core/vprotocal/FtaFrameTestSupport.h"
#include "tests/support/BoardTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace ftaframe_test;
using hostframe_test::frameBytes;
using hostframe_test::LogCapture;

namespace {

// Test handlers of two command bytes; they keep what the parser hands them.
struct SHandled {
    std::vector<std::string> handlers;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> responses;
};
SHandled g_handled;

class CFpgaToArmFrame7d : public CFpgaToArmBaseFrame {
public:
    explicit CFpgaToArmFrame7d(std::string name) : CFpgaToArmBaseFrame(std::move(name)) {}
    void response(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        g_handled.responses.push_back(frameBytes(*frame));
    }

protected:
    FrameList localProcess() override
    {
        g_handled.handlers.push_back(getClassName());
        g_handled.frames.push_back(frameBytes(*m_frame));
        const uint8_t answer[] = {0x5a, m_frame->data[17]};
        auto frame = std::make_shared<SFrameWrapper>();
        frame->setData(answer, sizeof(answer));
        return {frame};
    }
};
// Command 0x08 handlers are named with their sub-command.
class CFpgaToArmFrame087e : public CFpgaToArmFrame7d {
public:
    using CFpgaToArmFrame7d::CFpgaToArmFrame7d;
};
CObjectFactory::Register1<CFpgaToArmFrame7d> s_register7d("CFpgaToArmFrame7d");
CObjectFactory::Register1<CFpgaToArmFrame087e> s_register087e("CFpgaToArmFrame087e");

// A parser whose timer thread never ticks by itself: the test ticks it with a
// clock it moves by hand.
class ManualFtaParser : public CFtaParser {
public:
    ManualFtaParser() : CFtaParser(3600 * 1000) {}
    ~ManualFtaParser() override { exitTimerThread(); }
    void advanceMs(int64_t ms)
    {
        m_nowUs += ms * 1000;
        timerCallback();
    }

protected:
    int64_t nowUs() const override { return m_nowUs; }

private:
    std::atomic<int64_t> m_nowUs{0};
};

TEST(CFtaParser, HandsEachFrameToTheHandlerOfItsCommandByte)
{
    g_handled = {};
    ManualFtaParser parser;
    parser.setInputFrame(wrap(fpgaBytes(20, 0x7d, 0x01), FrameChannelType_FTA_LAN));
    parser.setInputFrame(wrap(fpgaBytes(20, 0x08, 0x7e), FrameChannelType_FTA_SPI));
    parser.setInputFrame(wrap(fpgaBytes(21, 0x7d, 0x02), FrameChannelType_FTA_SPI));
    {
        LogCapture log;
        parser.setInputFrame(wrap(fpgaBytes(20, 0x79, 0x01), FrameChannelType_FTA_LAN));
        parser.setInputFrame(wrap(fpgaBytes(20, 0x08, 0x7d), FrameChannelType_FTA_LAN));
        EXPECT_EQ(log.count(spdlog::level::err, "Failed to create frame: CFpgaToArmFrame79"), 1u);
        EXPECT_EQ(log.count(spdlog::level::err, "Failed to create frame: CFpgaToArmFrame087d"), 1u);
    }
    EXPECT_EQ(g_handled.handlers,
              (std::vector<std::string>{"CFpgaToArmFrame7d", "CFpgaToArmFrame087e", "CFpgaToArmFrame7d"}));
    ASSERT_EQ(g_handled.frames.size(), 3u);
    EXPECT_EQ(g_handled.frames[2].size(), 21u);
    // Every frame that a handler returns is sent through its response.
    EXPECT_EQ(g_handled.responses, (std::vector<std::vector<uint8_t>>{{0x5a, 0x01}, {0x5a, 0x7e}, {0x5a, 0x02}}));
    // One handler object per class name, reused.
    EXPECT_EQ(parser.getBaseFrame(wrap(fpgaBytes(20, 0x7d, 0))), parser.getBaseFrame(wrap(fpgaBytes(30, 0x7d, 9))));
}

TEST(CFtaParser, JoinsIpCardReportPacketsBeforeHandingThemOn)
{
    CIpcBoardData& store = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getIpcBoardData();
    store.ClearIpBoardSearchOnvifInfoMap();
    // A search report of three values whose items run across the packets.
    const std::vector<std::vector<uint8_t>> payloads{
        {3, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x02, 0, 0}, {0, 0x03, 0, 0}, {0}};
    ManualFtaParser parser;
    std::set<uint32_t> values;
    for (uint16_t index : {0, 1, 2}) {
        SIpPacket packet;
        packet.reportType = 2;
        packet.count = 3;
        packet.index = index;
        packet.payload = payloads[index];
        store.GetIpBoardSearchOnvifFilterInfo(values);
        EXPECT_TRUE(values.empty()) << index;
        parser.setInputFrame(wrap(packet.bytes(), index == 1 ? FrameChannelType_FTA_SPI : FrameChannelType_FTA_LAN));
    }
    store.GetIpBoardSearchOnvifFilterInfo(values);
    EXPECT_EQ(values, (std::set<uint32_t>{1, 2, 3}));
    store.ClearIpBoardSearchOnvifInfoMap();
}

// A card that counts its pull-outs.
template <typename Board>
class CountingBoard : public Board {
public:
    using Board::Board;
    void pullOut() override
    {
        ++pulls;
        Board::pullOut();
    }
    std::atomic<int> pulls{0};
};

struct SPushes {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> names;
    std::vector<int> methods;
    // The thread that drives the parser's time-out; pushes from other threads are not its own.
    std::thread::id driver;
};
SPushes g_pushes;

void recordPush(const IDataToHost::PushList& objects, EUploadMethod method)
{
    std::lock_guard<std::mutex> lock(g_pushes.mutex);
    // Only the time-out's own push: the pull-outs also publish "board_hot_plug", whose card pushes
    // (a back board's pull-out among them pushes 0x01b0 too) arrive on the delivery thread at any
    // moment, even during the next test.
    if (std::this_thread::get_id() != g_pushes.driver) {
        return;
    }
    for (const auto& object : objects) {
        if (object->getClassName() != "CUpload01b0") {
            continue;
        }
        g_pushes.names.push_back(object->getClassName());
        g_pushes.methods.push_back(method);
    }
    g_pushes.changed.notify_all();
}

// A chassis with a back board, the boards that do not hang on the raw link,
// and cards behind it, one of them already gone.
class BoardTimeOutTest : public boardkit::BoardModelTest {
protected:
    void SetUp() override
    {
        boardkit::BoardModelTest::SetUp();
        // Earlier tests fed the process's own parser frames: its time-out must not fire on these cards.
        CFtaParser::getInstance()->stopBoardTimeOutTimer();
        {
            std::lock_guard<std::mutex> lock(g_pushes.mutex);
            g_pushes.names.clear();
            g_pushes.methods.clear();
            g_pushes.driver = std::this_thread::get_id();
        }
        IDataToHost::setUploadHandOffForTesting(&recordPush);
        mainBoard = putInService<Card>(0, Board_Main, BoardSet_Main);
        backBoard = putInService<CountingBoard<CBackBoardSimulator>>(1, Board_Back, BoardSet_Back);
        frontPanel = putInService<Card>(0, Board_FrontPanel, BoardSet_FrontPanel);
        frontLight = putInService<Card>(0, Board_FrontLight, BoardSet_FrontLight);
        inputCard = putInService<Card>(2, Board_HDMIx4In, BoardSet_Input);
        outputCard = putInService<Card>(6, Board_RJ45x8Netport, BoardSet_Output);
        goneCard = putInService<Card>(7, Board_DVIx4In, BoardSet_Input);
        ASSERT_TRUE(mainBoard && backBoard && frontPanel && frontLight && inputCard && outputCard && goneCard);
        goneCard->SetBoardValid(0);
    }
    void TearDown() override
    {
        boardkit::drainHotPlugDeliveries();
        IDataToHost::setUploadHandOffForTesting(nullptr);
        boardkit::BoardModelTest::TearDown();
    }

    std::vector<int> pulls() const
    {
        return {mainBoard->pulls, backBoard->pulls,  frontPanel->pulls, frontLight->pulls,
                inputCard->pulls, outputCard->pulls, goneCard->pulls};
    }
    std::vector<std::string> pushes() const
    {
        std::lock_guard<std::mutex> lock(g_pushes.mutex);
        return g_pushes.names;
    }

    using Card = CountingBoard<CSubBoardSimulator>;
    Card* mainBoard = nullptr;
    CountingBoard<CBackBoardSimulator>* backBoard = nullptr;
    Card* frontPanel = nullptr;
    Card* frontLight = nullptr;
    Card* inputCard = nullptr;
    Card* outputCard = nullptr;
    Card* goneCard = nullptr;
};

TEST_F(BoardTimeOutTest, SilentRawLinkTakesTheCardsBehindItAsGone)
{
    ManualFtaParser parser;
    EXPECT_EQ(parser.getBoardTimeOutTimerId(), 0);
    parser.startBoardTimeOutTimer(CFtaParser::kBoardTimeOutMs);
    const int id = parser.getBoardTimeOutTimerId();
    EXPECT_NE(id, 0);

    // A frame every 4 s keeps the cards.
    for (int i = 0; i < 5; ++i) {
        parser.advanceMs(4000);
        parser.startBoardTimeOutTimer(CFtaParser::kBoardTimeOutMs);
        EXPECT_EQ(parser.getBoardTimeOutTimerId(), id);
    }
    parser.advanceMs(4999);
    EXPECT_EQ(pulls(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(pushes().empty());

    // 5 s of silence.
    parser.advanceMs(1);
    EXPECT_EQ(pulls(), (std::vector<int>{0, 1, 0, 0, 1, 1, 0}));
    EXPECT_FALSE(backBoard->isBoardAvailable());
    EXPECT_EQ(pushes(), (std::vector<std::string>{"CUpload01b0"}));
    EXPECT_EQ(g_pushes.methods, (std::vector<int>{UploadMethod_Active}));

    // The timer stays armed, but without a back board there is nothing more to do.
    parser.advanceMs(5000);
    EXPECT_EQ(pulls(), (std::vector<int>{0, 1, 0, 0, 1, 1, 0}));
    EXPECT_EQ(pushes().size(), 1u);
}

TEST_F(BoardTimeOutTest, OnlyTheBoardTimeOutTimerActs)
{
    ManualFtaParser parser;
    parser.timerEvent(0);  // no timer started yet
    parser.startBoardTimeOutTimer(CFtaParser::kBoardTimeOutMs);
    parser.timerEvent(parser.getBoardTimeOutTimerId() + 1);
    EXPECT_EQ(pulls(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
    parser.timerEvent(parser.getBoardTimeOutTimerId());
    EXPECT_EQ(pulls(), (std::vector<int>{0, 1, 0, 0, 1, 1, 0}));
}

TEST_F(BoardTimeOutTest, WithoutBackBoardNothingHappens)
{
    backBoard->SetBoardValid(0);
    ManualFtaParser parser;
    parser.startBoardTimeOutTimer(CFtaParser::kBoardTimeOutMs);
    parser.advanceMs(5000);
    EXPECT_EQ(pulls(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(pushes().empty());
}

// The parser's own timer thread runs the time-out.
TEST_F(BoardTimeOutTest, TimerThreadFiresTheTimeOut)
{
    const std::vector<int> expected{0, 1, 0, 0, 1, 1, 0};
    {
        CFtaParser parser(5);
        parser.startBoardTimeOutTimer(20);
        // Waits for the pull-outs themselves: a push alone may come from another parser of the
        // process whose time-out fired meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pulls() != expected && std::chrono::steady_clock::now() < deadline) {
            std::unique_lock<std::mutex> lock(g_pushes.mutex);
            g_pushes.changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        // Leaving the scope joins the timer thread.
    }
    EXPECT_EQ(pulls(), expected);
}

}  // namespace
