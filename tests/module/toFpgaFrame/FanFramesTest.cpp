// Fan frames: the one-second tick serves the fan boards in turn on SPI, or the
// back board on the raw link where it carries the fans.
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/timer/CTimer1s.h"
#include "tests/module/subBoard/fan/FanRecordKit.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace framekit;
using boardkit::CScopedBoardRegistration;
using boardkit::CScopedDeviceId;

namespace {
// Frames carry the slot low byte first at bytes 1-2, so 8192 (0x2000) appears there as 00 20 and
// 8193 as 01 20.
constexpr uint16_t kFan1 = 8192;
constexpr uint16_t kFan2 = 8193;

// Fan frames carry 0 at header byte 3 and the word 1 at bytes 4-5.
Bytes fanHeader(Bytes bytes)
{
    // Overwrites what frame() put there: interval byte 1 at byte 3, screen flag and screen index
    // at bytes 4-5. Slot, type, chip and length stay as frame() wrote them.
    bytes[3] = 0;
    bytes[4] = 1;
    bytes[5] = 0;
    return bytes;
}

// Expected heart-beat: body bytes 0x20 0x02, then zeros. The chip differs by product in these
// tests: 0 for the fan boards, 3 for the back board.
Bytes heartBeat(uint16_t slot, uint8_t type, uint8_t chip)
{
    return fanHeader(frame(slot, type, 0, 0, chip,
                           {0x20, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// A fan control frame of one fan.
Bytes control(uint16_t slot, uint8_t type)
{
    Bytes body{0x20, 0x01, 0, 1, 0x11, 0x22, 0x33, 0x44};
    // With the 16 header bytes this makes 46, above the 32-byte minimum of the raw link, so the
    // sent frame can be compared directly, with no padding helper.
    body.resize(30, 0);
    return frame(slot, type, 0, 0, 0, body);
}

// Teaches a fan board its setting mode through a record of its ten fans.
template <class TBoard>
void learnSettingMode(TBoard& board, uint16_t slot, uint8_t type, uint8_t chip, uint8_t mode)
{
    const Bytes record = fankit::record(slot, type, chip, fankit::extension(fankit::fans(10, 1900), mode));
    // The choice is made at compile time because the two board classes take the record through
    // different methods. The branch not taken is never instantiated, so a board needs only its own
    // method.
    if constexpr (std::is_same_v<TBoard, CFanCtrlBoardSimulator>) {
        board.updateBoardVersion(fankit::view(record));
    } else {
        board.updataFanInfo(fankit::view(record));
    }
}

// Whole frame, header included: slot 0x00F1 at bytes 1-2, type 0xF1 at byte 6, length 9 at bytes
// 14-15, then nine body bytes. At 25 bytes it is still unpadded, as SPI frames are compared as
// they stand.
const Bytes kFanBoardInfoRequest{1, 0xF1, 0, 1, 0, 0, 0xF1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 9, 0, 0, 1, 0xE8, 3, 0, 0, 0};
}  // namespace

// Fixture that calls Timer1SEvent() by hand and reads the recorded output after it. A tick from
// the real timer would shift the turn of the boards and add frames, so the device is detached for
// the length of each test.
class FanFrames : public FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        // The test drives the ticks itself.
        CTimer1s::getInstance()->DetachReceiver(device());
        // The flag is static and outlives a test, so it is cleared both here and in TearDown. A
        // failed assertion may leave a test before it could reset the flag itself.
        CArmToFpgaFrame::m_PauseDetectBoards = false;
    }
    // Undoes SetUp in reverse: the device is attached to the timer again before the base class
    // tears down.
    void TearDown() override
    {
        CArmToFpgaFrame::m_PauseDetectBoards = false;
        CTimer1s::getInstance()->AttachReceiver(device(), ExecutionPriority_Normal);
        FrameModelTest::TearDown();
    }
    // The SPI frames so far, as (slot, bytes), and forgets them.
    std::vector<std::pair<uint16_t, Bytes>> takeSpi()
    {
        // Flattens the composites into single frames in sending order. As the record is cleared
        // afterwards, each call returns only what was sent since the previous one.
        std::vector<std::pair<uint16_t, Bytes>> frames;
        for (const auto& composite : out.spi) {
            for (const auto& w : wrappersOf(composite)) {
                EXPECT_EQ(w->channelType, FrameChannelType_ATF_SPI);
                frames.push_back({w->slot, wrapperBytes(*w)});
            }
        }
        out.spi.clear();
        return frames;
    }
};

TEST_F(FanFrames, FanBoardsTakeTurnsOnSpiThenTheBoardInformationIsAsked)
{
    CScopedDeviceId product(EDeviceID::Moraine);
    auto* first = putInService<CFanCtrlBoardSimulator>(kFan1, Board_FanControl, BoardSet_FanControl);
    auto* second = putInService<CFanCtrlBoardSimulator>(kFan2, Board_FanControl, BoardSet_FanControl);
    ASSERT_TRUE(first && second);
    learnSettingMode(*first, kFan1, Board_FanControl, 0, 1);
    learnSettingMode(*second, kFan2, Board_FanControl, 0, 1);
    // Drops whatever was recorded on SPI during the preparation, so the first tick is counted from
    // zero.
    out.spi.clear();

    std::vector<uint16_t> served;
    // Three ticks over two boards show the full cycle: one board, the other, then the first one
    // again.
    for (int tick = 0; tick < 3; ++tick) {
        device()->Timer1SEvent();
        const auto frames = takeSpi();
        // Each tick gives the fan frame first and the board information request second. The boards
        // have learnt mode 1, so the fan frame is a heart-beat and not a control frame.
        ASSERT_EQ(frames.size(), 2u) << "tick " << tick;
        served.push_back(frames[0].first);
        EXPECT_EQ(frames[0].second, heartBeat(frames[0].first, Board_FanControl, 0));
        EXPECT_EQ(frames[1], std::make_pair(uint16_t{0x00F1}, kFanBoardInfoRequest));
    }
    // Which board starts is left open here, since it depends on whether the device's tick count is
    // odd or even when the test begins.
    EXPECT_NE(served[0], served[1]);
    EXPECT_EQ(served[0], served[2]);

    // Paused detection: the fan frame alone.
    CArmToFpgaFrame::m_PauseDetectBoards = true;
    device()->Timer1SEvent();
    EXPECT_EQ(takeSpi().size(), 1u);
}

TEST_F(FanFrames, TheFirstFanBoardIsServedOnOddTicksAndTheSecondOnEvenOnes)
{
    CScopedDeviceId product(EDeviceID::Moraine);
    auto* first = putInService<CFanCtrlBoardSimulator>(kFan1, Board_FanControl, BoardSet_FanControl);
    auto* second = putInService<CFanCtrlBoardSimulator>(kFan2, Board_FanControl, BoardSet_FanControl);
    ASSERT_TRUE(first && second);
    learnSettingMode(*first, kFan1, Board_FanControl, 0, 1);
    learnSettingMode(*second, kFan2, Board_FanControl, 0, 1);
    out.spi.clear();
    // Pausing detection removes the information request, which leaves exactly one frame per tick
    // to check.
    CArmToFpgaFrame::m_PauseDetectBoards = true;
    // Two ticks in a row cover one odd and one even count, whatever the count was before.
    for (int tick = 0; tick < 2; ++tick) {
        device()->Timer1SEvent();
        // Read after the tick, so the count includes it: a count of 7 expects slot 8192 and a
        // count of 8 expects slot 8193.
        const uint64_t count = device()->getTimer1sCountForTesting();
        const auto frames = takeSpi();
        ASSERT_EQ(frames.size(), 1u) << "tick " << count;
        EXPECT_EQ(frames[0].first, count % 2 == 1 ? kFan1 : kFan2) << "tick " << count;
    }
}

TEST_F(FanFrames, InSettingModeZeroEachBoardGetsItsControlFrameOnItsTickWhileSendingIsAllowed)
{
    CScopedDeviceId product(EDeviceID::Moraine);
    auto* first = putInService<CFanCtrlBoardSimulator>(kFan1, Board_FanControl, BoardSet_FanControl);
    auto* second = putInService<CFanCtrlBoardSimulator>(kFan2, Board_FanControl, BoardSet_FanControl);
    ASSERT_TRUE(first && second);
    // No setting mode is taught in this test, so the boards keep the one they start with, and
    // control frames take the place of heart-beats.
    CArmToFpgaFrame::m_PauseDetectBoards = true;
    for (int tick = 0; tick < 2; ++tick) {
        device()->Timer1SEvent();
    }
    auto frames = takeSpi();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].second, first->GetFanCtrl2FpgaData());
    EXPECT_EQ(frames[1].second, second->GetFanCtrl2FpgaData());
    // The board's data is the complete frame: 16 header bytes and 66 body bytes.
    EXPECT_EQ(frames[0].second.size(), 82u);

    // While a fan board's firmware is written, no control frame goes out.
    first->setControlSend(false);
    // Both boards are blocked and two ticks are run, so each board's turn is seen to stay silent.
    // Detection is still paused, so no request can fill the gap.
    second->setControlSend(false);
    for (int tick = 0; tick < 2; ++tick) {
        device()->Timer1SEvent();
    }
    EXPECT_TRUE(takeSpi().empty());
    first->setControlSend(true);
    second->setControlSend(true);
}

TEST_F(FanFrames, LarkinBackBoardSendsOnTheRawLinkAndItsHeartBeatToTheBackBoardSlot)
{
    CScopedDeviceId product(EDeviceID::Larkin);
    auto* back = backBoard(242);
    ASSERT_NE(back, nullptr);
    CArmToFpgaFrame::SendFanHeartBeatInfo(static_cast<tagESubBoardSlot>(242));
    CArmToFpgaFrame::SendFanCtrlInfo(static_cast<tagESubBoardSlot>(242));
    // No back board in that slot: nothing.
    CArmToFpgaFrame::SendFanHeartBeatInfo(static_cast<tagESubBoardSlot>(243));
    // Two frames from three calls: heart-beat first, control frame second, and none for slot 243.
    ASSERT_EQ(out.atOnce.size(), 2u);
    EXPECT_EQ(lanFrame(*out.atOnce[0]), heartBeat(242, Board_Back, 3));
    // The frame header names slot 242, but the wrapper is addressed to 0x00F1, which is 241. The
    // control frame below keeps 242 in both places.
    EXPECT_EQ(out.atOnce[0]->slot, 0x00F1);
    // Wrapper intervals count 1000 per millisecond, so this is 100 ms, although byte 3 of the
    // heart-beat itself stays 0.
    EXPECT_EQ(out.atOnce[0]->interval.value, 100000u);
    EXPECT_EQ(lanFrame(*out.atOnce[1]), back->GetFanCtrl2FpgaData());
    EXPECT_EQ(out.atOnce[1]->slot, 242);
    EXPECT_TRUE(out.spi.empty());
}

TEST_F(FanFrames, LarkinTickServesOnlyTheBackBoard)
{
    CScopedDeviceId product(EDeviceID::Larkin);
    CScopedBoardRegistration registration(Board_Back, BoardSet_Back,
                                          CScopedBoardRegistration::creatorOf<CBackBoardSimulator>());
    // A root of its own, built as this product; the fan frames are looked up in
    // the program's root, which holds the same back board.
    CDeviceSimulator root;
    CTimer1s::getInstance()->DetachReceiver(&root);
    auto* rootBack =
        dynamic_cast<CBackBoardSimulator*>(root.createSubBoardSimulator(242, Board_Back, BoardSet_Back, 1));
    ASSERT_NE(rootBack, nullptr);
    ASSERT_NE(backBoard(242), nullptr);
    // The mode is taught to the board of the local root, whose ticks are driven below. The list is
    // cleared afterwards so that only tick frames are counted.
    learnSettingMode(*rootBack, 242, Board_Back, 3, 1);
    out.atOnce.clear();
    root.Timer1SEvent();
    // Two ticks cover both turns of the alternation, and the back board is served on each of them.
    root.Timer1SEvent();
    // Fan boards 8192 and 8193 of this product are not served, and nothing is asked on SPI.
    EXPECT_TRUE(out.spi.empty());
    ASSERT_EQ(out.atOnce.size(), 2u);
    EXPECT_EQ(lanFrame(*out.atOnce[1]), heartBeat(242, Board_Back, 3));
}

TEST_F(FanFrames, ExternalFanDataNeedsExactlyOneBackBoardAndAFittingFrame)
{
    // One frame is offered with no back board, with one and with two. Only the middle case sends
    // it.
    const Bytes data = control(kBackSlot, Board_Back);
    CArmToFpgaFrame::SendBP_EXTFanCtrlInfo(data);
    EXPECT_TRUE(out.atOnce.empty());
    ASSERT_NE(backBoard(), nullptr);
    // One byte over the limit, offered while a single back board is present, so the size alone
    // causes the refusal.
    CArmToFpgaFrame::SendBP_EXTFanCtrlInfo(Bytes(tagSA2FCmdDeal::kMaxFrame + 1, 0x20));
    EXPECT_TRUE(out.atOnce.empty() && out.queued.empty());
    CArmToFpgaFrame::SendBP_EXTFanCtrlInfo(data);
    ASSERT_EQ(out.atOnce.size(), 1u);
    EXPECT_EQ(lanFrame(*out.atOnce[0]), data);
    EXPECT_EQ(out.atOnce[0]->slot, kBackSlot);
    // 1000 is 1 ms, matching the interval byte 1 that frame() writes into the data.
    EXPECT_EQ(out.atOnce[0]->interval.value, 1000u);
    // A second back board makes the target ambiguous, so the same data is now refused and the
    // count stays at 1.
    ASSERT_NE(backBoard(242), nullptr);
    CArmToFpgaFrame::SendBP_EXTFanCtrlInfo(data);
    EXPECT_EQ(out.atOnce.size(), 1u);
}
