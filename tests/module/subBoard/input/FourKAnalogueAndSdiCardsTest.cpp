/*
 * Feeds hand-built chip records to the HDMI 2.0 / DisplayPort 1.2, VGA / CVBS and 12G-SDI input
 * cards and checks the ports, link state, errors and frames that result. A test makes its card
 * through the device's factory with card(), passes video data to updateVideoInfo() with report(),
 * then reads the ports back by board index. The record's length, its announced port count and its
 * chip number are varied separately, because the cards judge them separately. Stored card files
 * are removed before a test starts, so a card does not begin with settings left on disk.
 */
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI2_0X2_DP1_2X2.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI2_0_DP1_2.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorVGAOrCVBS.h"
#include "module/subBoard/IO/input/CInputBoardSimulator_12GSDIx1_x1Loop.h"
#include "module/subBoard/IO/input/CInputBoardSimulator_12GSDIx2_x2Loop.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortVGA.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/module/toFpgaFrame/FpgaFrameTestOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using hostframe_test::LogCapture;
using inputkit::chipRecord;
using inputkit::CRecord;
using inputkit::kSlot;
using inputkit::SPort;
using inputkit::videoData;
using Names = std::vector<std::vector<std::string>>;

namespace {

constexpr ESubBoardID kHdmi2 = CInputBoardSimulatorHDMI2_0_DP1_2::kBoardType;
constexpr ESubBoardID kHdmi2x2 = CInputBoardSimulatorHDMI2_0X2_DP1_2X2::kBoardType;
constexpr ESubBoardID kVgaCvbs = EBoard_VGAx2_CVBSx2In;
constexpr ESubBoardID kSdi12Gx2 = EBoard_12GSDIx2In;
constexpr ESubBoardID kSdi12Gx1 = static_cast<ESubBoardID>(0x1a);
// The shortest video data this card decodes: a record of 558 bytes is refused.
constexpr std::size_t kHdmi2Data = 559;
// The shortest video data of the VGA / CVBS card. Port entries start at byte 27 and take 96 bytes,
// so four fit (27 + 384 = 411) and a fifth does not (507).
constexpr std::size_t kVgaData = 460;
constexpr std::size_t kSdiData = 459;

SPort portOf(EVideoPortType type, uint16_t width = 1920)
{
    SPort p;
    p.signalType = type;
    p.width = width;
    return p;
}

class InputCardFamilies : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        // With an error code passed, a directory that cannot be removed does not throw out of
        // SetUp.
        std::error_code ec;
        std::filesystem::remove_all(device()->getDeviceSimulatorHelper()->getStoreDir() + "/inputBoard", ec);
    }
    template <class T>
    T* card(ESubBoardID type, uint16_t slot = kSlot)
    {
        // The cast gives null when the factory makes a card of an unrelated class, so callers
        // check the result before use. Asking for a base class of the card that was made works
        // too.
        auto* created = dynamic_cast<T*>(device()->createSubBoardSimulator(slot, type, BoardSet_Input, 1));
        boardkit::drainHotPlugDeliveries();
        return created;
    }
    static std::set<ESubBoardChangeFlag> report(CInputBoardSimulator& c, uint8_t chip, std::vector<uint8_t> data)
    {
        // The record is a temporary that lives until the end of this statement, so the view holds
        // for the whole call. It carries the default slot even when the card sits elsewhere; the
        // card is called directly, so nothing has to be routed.
        return c.updateVideoInfo(CRecord(chipRecord(c.GetBoardType(), chip, std::move(data))).view());
    }
    static std::vector<int> boardPorts(CInputBoardSimulator& c, int (*value)(CInputPortSimulator&))
    {
        std::vector<int> out;
        for (CInputPortSimulator* p : c.getPortSimulators<CInputPortSimulator*>()) {
            out.push_back(value(*p));
        }
        return out;
    }
};

// Each port of the card, in board order: (chip, board index, exchange index).
std::vector<int> layout(CInputBoardSimulator& c)
{
    // The result is one flat list of triples, and a board index without a port adds nothing. {0,
    // 0, 0, 0, 1, 0} therefore means two ports, both on chip 0 with exchange index 0, at board
    // indexes 0 and 1.
    std::vector<int> out;
    for (uint8_t i = 0; i < 4; ++i) {
        if (auto* p = c.getPortSimulator<CInputPortSimulator*>(i)) {
            out.insert(out.end(), {p->GetChipIdx().value, p->GetPortIdxToBoard(), p->getExchangeIdx()});
        }
    }
    return out;
}

}  // namespace

// ---- HDMI 2.0 / DisplayPort 1.2 cards

TEST_F(InputCardFamilies, OnePairCardDecodesAtMostTwoPortsAndAnEmptyCountStillCarriesTheLink)
{
    auto* c = card<CInputBoardSimulatorHDMI2_0_DP1_2>(kHdmi2);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->isNetportLinked());
    // Two port entries are present but the announced count is 0, so no port is made; the link
    // value 1 from the same record is still taken over.
    EXPECT_TRUE(report(*c, 0, videoData(kHdmi2Data, {portOf(32), portOf(33)}, 1, 0)).empty());
    EXPECT_TRUE(c->getPortSimulators<CInputPortSimulator*>().empty());
    EXPECT_TRUE(c->isNetportLinked());

    // Three ports are announced and filled in, but the card stops at two. They form a pair, each
    // being able to exclude the other, which is why port 0 names port 1 as its mutex port.
    report(*c, 0, videoData(kHdmi2Data, {portOf(32), portOf(33), portOf(32)}, 1, 3));
    EXPECT_EQ(layout(*c), (std::vector<int>{0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(c->getPortSimulator<CInputPortSimulator*>(0)->getMutexPort(),
              c->getPortSimulator<CInputPortSimulator*>(1));

    // Records of the ARM chip carry no ports and no link.
    report(*c, 2, videoData(kHdmi2Data, {portOf(32), portOf(33)}, 0, 2));
    EXPECT_EQ(c->getPortSimulators<CInputPortSimulator*>().size(), 2u);
    EXPECT_TRUE(c->isNetportLinked());
}

TEST_F(InputCardFamilies, TwoPairCardFilesEachFpgasPairAfterTheOther)
{
    auto* c = card<CInputBoardSimulatorHDMI2_0X2_DP1_2X2>(kHdmi2x2);
    ASSERT_NE(c, nullptr);
    // Chip 1 reports first on purpose: its ports must still end up at board indexes 2 and 3,
    // behind those of chip 0. Chip 0 then announces five ports and gets its two.
    report(*c, 1, videoData(kHdmi2Data, {portOf(32), portOf(33)}, 1, 2));
    report(*c, 0, videoData(kHdmi2Data, {portOf(32), portOf(33)}, 1, 5));
    EXPECT_EQ(layout(*c), (std::vector<int>{0, 0, 0, 0, 1, 0, 1, 2, 1, 1, 3, 1}));
    EXPECT_EQ(c->getPortSimulator<CInputPortSimulator*>(2)->getMutexPort(),
              c->getPortSimulator<CInputPortSimulator*>(3));
}

TEST_F(InputCardFamilies, TheTwoPairCardNeedsBothLinksTheOnePairCardItsOne)
{
    auto* pairs = card<CInputBoardSimulatorHDMI2_0X2_DP1_2X2>(kHdmi2x2);
    auto* pair = card<CInputBoardSimulatorHDMI2_0_DP1_2>(kHdmi2, kSlot + 1);
    ASSERT_NE(pairs, nullptr);
    ASSERT_NE(pair, nullptr);
    // Only chip 0 has reported its link as up. That is not enough for the two-pair card, whose
    // second chip has said nothing yet, but it is for the one-pair card below.
    EXPECT_EQ(pairs->checkFpgaPhyLink(CRecord(chipRecord(kHdmi2x2, 0, videoData(kHdmi2Data, {}, 1))).view()),
              BoardError_FpgaLinkDown);
    EXPECT_EQ(pairs->getErrorCode().count(BoardError_FpgaLinkDown), 1u);
    EXPECT_EQ(pair->checkFpgaPhyLink(CRecord(chipRecord(kHdmi2, 0, videoData(kHdmi2Data, {}, 1), kSlot + 1)).view()),
              BoardError_None);
    EXPECT_EQ(pair->getErrorCode().count(BoardError_FpgaLinkDown), 0u);
}

TEST_F(InputCardFamilies, HdmiTwoCardsTakeBothAudioWordsAndRefuseShortRecords)
{
    auto* c = card<CInputBoardSimulatorHDMI2_0_DP1_2>(kHdmi2);
    ASSERT_NE(c, nullptr);
    LogCapture log;
    EXPECT_TRUE(report(*c, 0, videoData(kHdmi2Data - 1, {portOf(32)})).empty());
    EXPECT_TRUE(c->getPortSimulators<CInputPortSimulator*>().empty());
    EXPECT_EQ(log.count(spdlog::level::err, "ASSERT_PRINTF"), 1u);

    std::vector<uint8_t> data = videoData(kHdmi2Data, {portOf(32)});
    // The first port entry starts at byte 27, and its audio words lie at offsets 24 and 26. They
    // differ here, so the check shows that this card reads both instead of using one twice.
    data[27 + 24] = 0x02;
    data[27 + 26] = 0x10;
    report(*c, 0, data);
    const tagSInputBoardAudioInfo audio =
        c->getPortSimulator<CInputPortSimulator*>(0)->getAudioSource()->getAudioInputBoardInfo();
    EXPECT_EQ(std::vector<int>({audio.valueC, audio.valueD}), std::vector<int>({0x0002, 0x0010}));

    // A port of another kind is not made.
    auto* other = card<CInputBoardSimulatorHDMI2_0_DP1_2>(kHdmi2, kSlot + 1);
    ASSERT_NE(other, nullptr);
    // Signal type 42 is not one this card makes ports for, so the entry is logged and skipped
    // although the record is long enough.
    report(*other, 0, videoData(kHdmi2Data, {portOf(42)}));
    EXPECT_TRUE(other->getPortSimulators<CInputPortSimulator*>().empty());
    EXPECT_EQ(log.count(spdlog::level::err, "CInputBoardSimulatorHDMI2_0_DP1_2::CreateInputPortSimulator error"), 1u);
}

// ---- VGA / CVBS cards

TEST_F(InputCardFamilies, VgaInputsGetVgaPortsAndCvbsInputsPlainOnes)
{
    auto* c = card<CInputBoardSimulatorVGAOrCVBS>(kVgaCvbs);
    ASSERT_NE(c, nullptr);
    const std::set<ESubBoardChangeFlag> flags =
        report(*c, 0, videoData(kVgaData, {portOf(19), portOf(19), portOf(20), portOf(20)}));
    EXPECT_EQ(flags, std::set<ESubBoardChangeFlag>{SubBoardChange_Signal});
    EXPECT_EQ(
        boardPorts(*c, [](CInputPortSimulator& p) { return dynamic_cast<CInputPortVGA*>(&p) != nullptr ? 1 : 0; }),
        (std::vector<int>{1, 1, 0, 0}));
    // An analogue signal has no second timing word.
    EXPECT_EQ(int{c->getPortSimulator<CInputPortSimulator*>(0)->getVideoSource()->GetSignalInfo().timingB}, 0);
    EXPECT_TRUE(c->isNetportLinked());
}

TEST_F(InputCardFamilies, VgaRecordsWithTooManyPortsOrTooLittleDataChangeNothing)
{
    auto* c = card<CInputBoardSimulatorVGAOrCVBS>(kVgaCvbs);
    ASSERT_NE(c, nullptr);
    struct Case {
        const char* name;
        std::size_t length;
        int count;
        const char* log;
    };
    const std::vector<SPort> seven(7, portOf(19));
    // The three ways to be refused: more ports than the limit of six, a count whose entries run
    // past the data (27 + 96 * 5 = 507 against 460), and data below the minimum length.
    const Case cases[] = {
        {"seven ports", 27 + 96 * 7, 7, "输入端口数量大于最大数量6"},
        {"five ports in the shortest record", kVgaData, 5, "ASSERT_PRINTF"},
        {"one byte short", kVgaData - 1, 1, "ASSERT_PRINTF"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LogCapture log;
        EXPECT_TRUE(report(*c, 0, videoData(k.length, seven, 1, k.count)).empty());
        EXPECT_TRUE(c->getPortSimulators<CInputPortSimulator*>().empty());
        // The record announces a link value of 1, so a refused record must not hand over its link
        // either.
        EXPECT_FALSE(c->isNetportLinked());
        EXPECT_GE(log.count(spdlog::level::err, k.log), 1u);
    }
}

TEST_F(InputCardFamilies, AVgaPortFollowsItsDecoderUntilTheHostFixesThePhase)
{
    auto* c = card<CInputBoardSimulatorVGAOrCVBS>(kVgaCvbs);
    ASSERT_NE(c, nullptr);
    report(*c, 0, videoData(kVgaData, {portOf(19), portOf(19), portOf(20), portOf(20)}));
    // Numbered as the board-information road numbers them after each record.
    c->updateAllPortIdx();
    // Builds the 35-byte record of a decoder chip: the type at byte 16, the row position at 17 and
    // the phase at 21. A type of 0 lets the port follow the decoder, 1 marks the phase as fixed.
    auto decoder = [](uint8_t type, uint8_t phase) {
        std::vector<uint8_t> data(35, 0);
        data[16] = type;
        data[17] = 3;  // row position
        data[21] = phase;
        return data;
    };
    // Board port 1 is the second VGA input, and the reports of chip 2 below are the ones that
    // reach it.
    auto* vga = c->getPortSimulator<CInputPortVGA*>(1);
    ASSERT_NE(vga, nullptr);
    CapturedPushes pushes;

    report(*c, 2, decoder(0, 9));
    F2A::SF2APhaseAdjust stored;
    vga->getPhaseAdjustInfo(stored);
    EXPECT_EQ(std::vector<int>({stored.rowPos, stored.phase}), std::vector<int>({3, 9}));
    EXPECT_EQ(pushes.names(), Names{{"CUpload002b"}});
    // The same values again cause no second push; only a change is told to the host.
    report(*c, 2, decoder(0, 9));
    EXPECT_EQ(pushes.names().size(), 1u);

    // Decoder 3 belongs to a CVBS input; a report with the fixed bit is not followed.
    report(*c, 3, decoder(0, 5));
    report(*c, 2, decoder(1, 5));
    vga->getPhaseAdjustInfo(stored);
    EXPECT_EQ(stored.phase, 9);

    F2A::SF2APhaseAdjust fixed;
    fixed.type = 1;
    fixed.phase = 4;
    ASSERT_TRUE(vga->setPhaseAdjustInfo(fixed));
    // Once the host has stored type 1, the decoder's phase 7 is ignored and 4 stays. The push
    // count is still 1, so neither the host's setting nor this report caused another upload.
    report(*c, 2, decoder(0, 7));
    vga->getPhaseAdjustInfo(stored);
    EXPECT_EQ(stored.phase, 4);
    EXPECT_EQ(pushes.names().size(), 1u);
}

// ---- 12G-SDI cards

TEST_F(InputCardFamilies, SdiCardsDecodeExactlyTheirPortCount)
{
    struct Case {
        const char* name;
        ESubBoardID type;
        int count;
        std::size_t ports;
        std::size_t errors;
    };
    // A count that differs from the card's own gives no ports and one error. Nine entries would
    // need 27 + 96 * 9 = 891 bytes, more than the record has, so that case is turned down without
    // the port-count message.
    const Case cases[] = {
        {"two-input card, two records", kSdi12Gx2, 2, 2, 0},  {"two-input card, one record", kSdi12Gx2, 1, 0, 1},
        {"two-input card, nine records", kSdi12Gx2, 9, 0, 0}, {"one-input card, one record", kSdi12Gx1, 1, 1, 0},
        {"one-input card, two records", kSdi12Gx1, 2, 0, 1},
    };
    uint16_t slot = kSlot;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Both card types are reached through the two-input class. Each case takes a slot of its
        // own, so ports decoded in one case cannot show up in the next.
        auto* c = card<CInputBoardSimulator_12GSDIx2_x2Loop>(k.type, slot++);
        ASSERT_NE(c, nullptr);
        LogCapture log;
        SPort p = portOf(18);
        p.speedBit = true;
        report(*c, 0, videoData(kSdiData, {p, p}, 1, k.count));
        EXPECT_EQ(c->getPortSimulators<CInputPortSimulator*>().size(), k.ports);
        EXPECT_EQ(log.count(spdlog::level::err, "updateVideoInfo error, portCnt="), k.errors);
        for (CInputPortSimulator* port : c->getPortSimulators<CInputPortSimulator*>()) {
            EXPECT_EQ(+port->getVideoSource()->GetSignalInfo().speedLevel, 2);
            EXPECT_EQ(int{port->getVideoSource()->GetSignalInfo().timingB}, 77);
        }
    }
}

TEST_F(InputCardFamilies, TheOneInputCardLearnsItsLinkOnlyFromTheLinkCheck)
{
    auto* one = card<CInputBoardSimulator_12GSDIx1_x1Loop>(kSdi12Gx1);
    auto* two = card<CInputBoardSimulator_12GSDIx2_x2Loop>(kSdi12Gx2, kSlot + 1);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    // Both records carry link 1 in the video data. The two-input card takes it from there, while
    // the one-input card stays unlinked until checkFpgaPhyLink() sees a record.
    report(*one, 0, videoData(kSdiData, {portOf(18)}, 1));
    report(*two, 0, videoData(kSdiData, {portOf(18), portOf(18)}, 1));
    EXPECT_FALSE(one->isNetportLinked());
    EXPECT_TRUE(two->isNetportLinked());
    EXPECT_EQ(one->checkFpgaPhyLink(CRecord(chipRecord(kSdi12Gx1, 0, videoData(kSdiData, {}, 1))).view()),
              BoardError_None);
    EXPECT_TRUE(one->isNetportLinked());
}

TEST_F(InputCardFamilies, AtStartEachSdiPortGetsItsBitWidthAndNoEdid)
{
    auto* c = card<CInputBoardSimulator_12GSDIx2_x2Loop>(kSdi12Gx2);
    ASSERT_NE(c, nullptr);
    report(*c, 0, videoData(kSdiData, {portOf(18), portOf(18)}, 1));
    // Only port 1 gets a colour depth, so the two frames must differ: depth 2 and mode 1 give 0x02
    // | 0x80 = 0x82 at byte 20, and port 0 keeps 0x00.
    c->getPortSimulator<CInputPortSimulator*>(1)->getVideoSource()->SetVibVideoColorDepth(2, 1);
    // Created after the port report, so what it records comes from startDone(): one queued frame
    // per port and no composite.
    RecordingFpgaOutput out;
    EXPECT_TRUE(c->startDone());
    ASSERT_EQ(out.queued.size(), 2u);
    EXPECT_TRUE(out.composites.empty());
    for (uint8_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(int(i));
        // Padded to the shortest raw frame, whose body length is announced.
        std::vector<uint8_t> expected(32, 0);
        expected[0] = 1;
        expected[1] = static_cast<uint8_t>(kSlot);
        expected[2] = static_cast<uint8_t>(kSlot >> 8);
        expected[3] = 5;
        expected[6] = kSdi12Gx2;
        // The body length of the padded frame: its 32 bytes less the 16 in front of the body.
        expected[14] = 16;
        expected[16] = 0x2C;
        expected[20] = i == 1 ? 0x82 : 0x00;  // mode bit 7, depth bits 0-1
        EXPECT_EQ(lanFrame(*out.queued[i]), expected);
    }
}
