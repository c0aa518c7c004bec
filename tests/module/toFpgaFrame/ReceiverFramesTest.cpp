// Frames of particular cards: the HDMI receiver's measurements to the main
// board, the link modes of fibre and HDBaseT cards, an HDBaseT output card's
// follow-up frames, and the front light's commands.
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorFiberx4_10G.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/mainBoard/CMainBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"
#include "tests/module/toFpgaFrame/ClockChipImages.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/module/toFpgaFrame/PllTestItem.h"
#include "tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace framekit;

namespace {
constexpr auto kHdbtIn = static_cast<ESubBoardID>(0x36);
constexpr auto kHdbtOut = static_cast<ESubBoardID>(0xA8);
constexpr auto kFibre = static_cast<ESubBoardID>(0x8F);
constexpr uint16_t kMainSlot = 240;

// A link-mode frame (interval 1 ms, no screen, body 7).
Bytes linkMode(uint16_t slot, uint8_t type, uint8_t chip, uint8_t body1, Bytes modes)
{
    Bytes body{0x56, body1, 0};
    body.insert(body.end(), modes.begin(), modes.end());
    return onWire(frame(slot, type, 0, 0, chip, body));
}
}  // namespace

class ReceiverFrames : public FrameModelTest {};

TEST_F(ReceiverFrames, ReceiverRecordIsCopiedAndSummedForTheMainBoard)
{
    // The device's own main board.
    auto* main = device()->getFirstSubBoardSimulator<CMainBoardSimulator*>(1);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->GetSlotToFPGA(), kMainSlot);
    CMainBoardSimulator::ReceiverRecord record{};
    for (std::size_t i = 0; i < record.size(); ++i) {
        record[i] = static_cast<uint8_t>(0x80 + i);
    }

    struct Case {
        CMainBoardSimulator::ReceiverRecord record;
    };
    for (const auto& c : {Case{CMainBoardSimulator::ReceiverRecord{}}, Case{record}}) {
        main->setReceiverVideoInfoForTesting(c.record);
        out.spi.clear();

        CArmToFpgaFrame::sendITE6805Config();

        ASSERT_EQ(out.spi.size(), 1u);
        const FrameWrapperList sent = wrappersOf(out.spi.front());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent.front()->channelType, FrameChannelType_ATF_SPI);
        EXPECT_EQ(sent.front()->interval.getValue(), 10000u);
        const Bytes bytes = wrapperBytes(*sent.front());
        Bytes expected(321, 0);
        expected[0] = 1;
        expected[1] = static_cast<uint8_t>(kMainSlot & 0xFF);
        expected[2] = static_cast<uint8_t>(kMainSlot >> 8);
        expected[4] = 1;
        expected[6] = 0xF0;
        expected[14] = 0x31;
        expected[15] = 0x01;
        expected[16] = 0x04;
        expected[18] = 0x01;
        expected[21] = 0x01;
        expected[38] = c.record[17];
        expected[39] = c.record[18];
        expected[51] = c.record[30];
        expected[52] = c.record[31];
        std::copy(c.record.begin() + 32, c.record.begin() + 96, expected.begin() + 53);
        expected[320] = static_cast<uint8_t>(std::accumulate(expected.begin(), expected.begin() + 320, 0u));
        EXPECT_EQ(bytes, expected);
    }
    // All zeros: 0x3A from the fixed bytes, plus the slot bytes and the board type.
    main->setReceiverVideoInfoForTesting({});
    out.spi.clear();
    CArmToFpgaFrame::sendITE6805Config();
    ASSERT_EQ(out.spi.size(), 1u);
    EXPECT_EQ(wrapperBytes(*wrappersOf(out.spi.front()).front())[320], uint8_t(0x3A + 0xF0 + 0x00 + 0xF0));

    // A main board that is not available gets nothing.
    main->SetBoardValid(0);
    out.spi.clear();
    CArmToFpgaFrame::sendITE6805Config();
    main->SetBoardValid(1);
    EXPECT_TRUE(out.spi.empty());
}

struct SLinkModeCase {
    const char* name;
    ESubBoardID type;
    uint8_t mode;
    std::vector<Bytes> expected;
};

class LinkModeFrames : public ReceiverFrames, public ::testing::WithParamInterface<SLinkModeCase> {};

// The cards: an HDBaseT input card (slot 4400), an HDBaseT output card (4401) and a fibre card
// (4402) with ports on chips 1 and 3.
TEST_P(LinkModeFrames, ModeCodeByCardKind)
{
    const SLinkModeCase& c = GetParam();
    auto* in = putInService<CInputBoardSimulator>(4400, kHdbtIn, BoardSet_Input);
    auto* hdbt = putInService<CVideoOutputBoardSimulator>(4401, kHdbtOut, BoardSet_Output);
    auto* fibre = putInService<COutputBoardSimulatorFiberx4_10G>(4402, kFibre, BoardSet_Output);
    ASSERT_TRUE(in && hdbt && fibre);
    // A fibre card starts with its link down until its chip reports one; here it is up.
    fibre->removeErrorCode(BoardError_FpgaLinkDown);
    // A fibre card's chips are those of the net ports its fibre ports carry.
    for (uint8_t chip : {3, 1}) {
        auto* port = fibre->createPortSimulator<CFiberPortSimulator>(SAllChipIdx(chip), SFpgaChipPort(0),
                                                                     SGlobalPort(100 + chip));
        port->addSubPort(new CNetportSimulator(SAllChipIdx(chip), SFpgaChipPort(0), SGlobalPort(chip)));
    }
    in->setHDbaseTInWorkMode(c.mode);
    hdbt->setHDbaseTOutWorkMode(c.mode);  // a refused mode (2) leaves mode 0
    fibre->setFiberOutputMode(c.mode);
    const uint16_t slot = c.type == kHdbtIn ? 4400 : c.type == kHdbtOut ? 4401 : 4402;

    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setFiberOutputMode_ex(slot, c.type)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkModeFrames,
    ::testing::Values(
        SLinkModeCase{"HdbtInFourK",
                      kHdbtIn,
                      2,
                      {linkMode(4400, 0x36, 0, 1, {2, 2, 2, 2}), linkMode(4400, 0x36, 1, 1, {2, 2, 2, 2})}},
        SLinkModeCase{"HdbtInOther",
                      kHdbtIn,
                      1,
                      {linkMode(4400, 0x36, 0, 1, {3, 3, 3, 3}), linkMode(4400, 0x36, 1, 1, {3, 3, 3, 3})}},
        SLinkModeCase{"HdbtOutModeOne", kHdbtOut, 1, {linkMode(4401, 0xA8, 0, 0, {1, 1, 1, 1})}},
        SLinkModeCase{"HdbtOutRefusedModeStaysZero", kHdbtOut, 2, {linkMode(4401, 0xA8, 0, 0, {3, 3, 3, 3})}},
        SLinkModeCase{"FibreMode0",
                      kFibre,
                      0,
                      {linkMode(4402, 0x8F, 1, 0, {3, 3, 3, 3}), linkMode(4402, 0x8F, 3, 0, {3, 3, 3, 3})}},
        SLinkModeCase{"FibreMode1",
                      kFibre,
                      1,
                      {linkMode(4402, 0x8F, 1, 0, {3, 3, 0, 0}), linkMode(4402, 0x8F, 3, 0, {3, 3, 0, 0})}},
        SLinkModeCase{"FibreMode2",
                      kFibre,
                      2,
                      {linkMode(4402, 0x8F, 1, 0, {3, 3, 1, 1}), linkMode(4402, 0x8F, 3, 0, {3, 3, 1, 1})}},
        SLinkModeCase{"FibreOtherMode",
                      kFibre,
                      3,
                      {linkMode(4402, 0x8F, 1, 0, {3, 3, 0, 0}), linkMode(4402, 0x8F, 3, 0, {3, 3, 0, 0})}},
        // The card refuses a mode past its last and falls back to mode 0.
        SLinkModeCase{"FibreModePastTheLastIsModeZero",
                      kFibre,
                      9,
                      {linkMode(4402, 0x8F, 1, 0, {3, 3, 3, 3}), linkMode(4402, 0x8F, 3, 0, {3, 3, 3, 3})}}),
    [](const ::testing::TestParamInfo<SLinkModeCase>& info) { return std::string(info.param.name); });

TEST_F(ReceiverFrames, LinkModeOfAMissingCardIsEmpty)
{
    for (ESubBoardID type : {kHdbtIn, kHdbtOut, kFibre}) {
        EXPECT_TRUE(CArmToFpgaFrame::setFiberOutputMode_ex(4499, type).empty()) << static_cast<int>(type);
    }
}

// An HDBaseT output card on a video-port screen: its link mode, then its output timing, its clock
// chip's table and fractions, and its transmitter settings, as one unit; another card only its link
// modes.
TEST_F(ReceiverFrames, FibreModeOfAnHdbtOutputCardBringsItsTimingClockAndTransmitterFrames)
{
    CArmToFpgaFrame* engine = device()->getDeviceSimulatorHelper()->getArmToFpgaFrame();
    ASSERT_NE(engine, nullptr);
    auto* pll = new CTestPllItem();
    engine->setPllConfigForTesting(std::unique_ptr<CTestPllItem>(pll));
    TempRoot root(true);
    const Bytes plan = clockimages::writeImage("si5345_registers_quillon_out", kSi5345TableSize, 9);
    ASSERT_NE(backBoard(), nullptr);
    auto* hdbt = putInService<CVideoOutputBoardSimulator>(4401, kHdbtOut, BoardSet_Output);
    ASSERT_NE(hdbt, nullptr);
    hdbt->createPortSimulator<COutputPortSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(0));
    const auto screen = screenOf(3, {hdbt});
    const std::list<SBoard> key{hdbt->getBoardKey()};

    engine->setFiberOutputMode(4401, kHdbtOut);

    ASSERT_EQ(out.composites.size(), 1u);
    const std::vector<Bytes> sent = lanFrames(wrappersOf(out.composites.front()));
    // The groups in their order; each group's bodies are its builder's own tests' concern.
    std::vector<Bytes> expected{linkMode(4401, 0xA8, 0, 0, {3, 3, 3, 3})};
    const std::vector<Bytes> timing = lanFrames(CArmToFpgaFrame::setOutputVideoTiming_ex(key));
    Bytes table{0x6A, 0, 3, 0, 0, 0, 0x14, 0x02, 0x14, 0x02};
    table.insert(table.end(), plan.begin(), plan.end());
    const std::vector<Bytes> fractions = lanFrames(pll->setPLLConfig_ex_vora_5345_05_hdbt(4401, kHdbtOut));
    const std::vector<Bytes> transmitters = lanFrames(CArmToFpgaFrame::setIT6615IOParam_ex(key));
    ASSERT_FALSE(timing.empty());
    ASSERT_EQ(fractions.size(), 1u);
    ASSERT_FALSE(transmitters.empty());
    EXPECT_EQ(timing.front()[16], 0x68);
    EXPECT_EQ(fractions.front()[16], 0x6A);
    EXPECT_EQ(fractions.front()[18], 5);  // the fractions routine, after the table's routine 3
    EXPECT_EQ(transmitters.front()[16], 0x2F);
    expected.insert(expected.end(), timing.begin(), timing.end());
    expected.push_back(frame(4401, 0xA8, 1, 3, 0, table));
    expected.insert(expected.end(), fractions.begin(), fractions.end());
    expected.insert(expected.end(), transmitters.begin(), transmitters.end());
    EXPECT_EQ(sent, expected);

    // Another kind of card: no follow-up frames.
    EXPECT_TRUE(engine->sendHdbtRelateFrames_ex(4402, kFibre).empty());
    engine->setPllConfigForTesting(nullptr);
}

TEST_F(ReceiverFrames, FrontLightCommandsUpToTheFrameSize)
{
    const Bytes command{1, 2, 3, 4, 5, 6};
    const auto frames = CArmToFpgaFrame::sendFrontLightControlFrame(command.data(), 6);
    Bytes body{0x07, 0x01, 0, 0};
    body.insert(body.end(), command.begin(), command.end());
    EXPECT_EQ(lanFrames(frames), std::vector<Bytes>{onWire(frame(0x00F0, 0xFC, 0, 0, 0, body))});
    // Body 10, frame 26 before the link pads it.
    EXPECT_EQ(body.size(), 10u);

    const Bytes largest(3436, 0x5A);
    const auto full = CArmToFpgaFrame::sendFrontLightControlFrame(largest.data(), 3436);
    ASSERT_EQ(full.size(), 1u);
    const Bytes bytes = lanFrame(*full.front());
    EXPECT_EQ(bytes.size(), 3456u);
    EXPECT_EQ(bytes[14] | (bytes[15] << 8), 3440);
    EXPECT_EQ(bytes.back(), 0x5A);

    const Bytes tooLong(3437, 0x5A);
    EXPECT_TRUE(CArmToFpgaFrame::sendFrontLightControlFrame(tooLong.data(), 3437).empty());
    EXPECT_TRUE(CArmToFpgaFrame::sendFrontLightControlFrame(nullptr, 4).empty());
}
