/*
 * Exercises the four-port HDBaseT input card: its work modes, the wait of a port after a mode
 * change, record decoding, link and temperature reports, and the sharing of firmware blocks
 * between chips. A mode change rewires the ports, gives them new EDIDs and disables them;
 * CInputSignalSettle brings a port back once its signal fits the new EDID or fifteen seconds have
 * passed. The fixture replaces that object's clock, so time moves only through advance(), which
 * also polls the waits. Pushes to the host and frames to the FPGAs are captured and compared.
 */
#include "module/base/detectAnswer/CDetectSubBoard.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/SBasicDataTypes.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDBaseTx4_IN.h"
#include "module/subBoard/IO/input/CInputPortRecord.h"
#include "module/subBoard/IO/input/CInputSignalSettle.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CVideoPortSelect.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/module/toFpgaFrame/FpgaFrameTestOutput.h"
#include "tests/support/ScreenLayers.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using hostframe_test::LogCapture;
using inputkit::chipRecord;
using inputkit::CRecord;
using inputkit::kSlot;
using inputkit::SPort;
using inputkit::videoData;
using Names = std::vector<std::vector<std::string>>;
using namespace std::chrono_literals;

namespace {

constexpr ESubBoardID kHDBaseT = CInputBoardSimulatorHDBaseTx4_IN::kBoardType;
// Passed as the host's sequence number and expected back as the command ID of the pushes that
// answer the change.
constexpr uint16_t kSequence = 0x4321;
// The shortest video data the card decodes; a record of 527 bytes creates nothing.
constexpr std::size_t kMinData = 528;
// What a single port pushes when it is enabled again. Four ports coming back at once give this
// list four times, not once.
const std::vector<std::string> kSettledPushes{"CUpload0002", "CUpload0003", "CUpload0004", "CUpload0027"};

SPort hdbtPort(uint16_t width = 1920, uint16_t height = 1080)
{
    SPort p;
    p.signalType = CInputBoardSimulatorHDBaseTx4_IN::kPortType;
    p.width = width;
    p.height = height;
    return p;
}

class HDBaseTCard : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        std::error_code ec;
        std::filesystem::remove_all(hub()->getStoreDir() + "/inputBoard", ec);
        // The settle object is a singleton and keeps this lambda, which captures the fixture.
        // TearDown therefore has to take it out before the fixture is destroyed.
        CInputSignalSettle::getInstance()->setClockForTesting([this] { return m_now; });
    }
    void TearDown() override
    {
        CInputSignalSettle::getInstance()->setClockForTesting(nullptr);
        // Screens made by screenShowing() belong to the device's helper, not to the fixture, so
        // they are cleared here.
        hub()->getOgManger()->ClearOutputGroupVector();
        InputCardTest::TearDown();
    }

    static CDeviceSimulatorHelper* hub() { return device()->getDeviceSimulatorHelper(); }

    // The card in service with its four ports, each showing `ports[i]`.
    CInputBoardSimulatorHDBaseTx4_IN* cardWithPorts(std::vector<SPort> ports = {hdbtPort(), hdbtPort(), hdbtPort(),
                                                                                hdbtPort()})
    {
        auto* card = dynamic_cast<CInputBoardSimulatorHDBaseTx4_IN*>(
            device()->createSubBoardSimulator(kSlot, kHDBaseT, BoardSet_Input, 1));
        boardkit::drainHotPlugDeliveries();
        // The ports come into being through this report. With an empty list the record has no
        // HDBaseT entries, so the card is returned without ports, ready for tests that decode
        // their own records.
        if (card != nullptr) {
            report(*card, ports);
        }
        return card;
    }
    static void report(CInputBoardSimulatorHDBaseTx4_IN& card, const std::vector<SPort>& ports)
    {
        card.updateVideoInfo(CRecord(chipRecord(kHDBaseT, 0, videoData(kMinData, ports))).view());
    }
    // A screen whose one layer shows board port `port` of the card.
    void screenShowing(uint8_t screenId, uint8_t port)
    {
        auto screen = hub()->getOgManger()->NewOutputGroup(SScreenGroupId(screenId), OgScreenType_VideoPort);
        // A failed ASSERT in a helper returns from the helper only; the calling test would carry
        // on without the screen.
        ASSERT_NE(screen, nullptr);
        setLayers(*screen->getLayer(), {layerOn(kSlot, static_cast<uint8_t>(kHDBaseT), port)});
    }
    static CInputPortSimulator* port(CInputBoardSimulator& card, uint8_t idx)
    {
        return card.getPortSimulator<CInputPortSimulator*>(idx);
    }
    // Collects one value from board ports 0 to 3, in that order. The ports are dereferenced
    // directly, so the card must have all four before this is called, directly or through
    // partners() and enabled().
    template <class F>
    static auto perPort(CInputBoardSimulator& card, F&& value)
    {
        std::vector<decltype(value(*port(card, 0)))> out;
        for (uint8_t i = 0; i < 4; ++i) {
            out.push_back(value(*port(card, i)));
        }
        return out;
    }
    // The board index of each port's mutex partner, or -1 for a port that has none. {1, 0, 3, 2}
    // means that ports 0 and 1 exclude each other, and so do 2 and 3.
    static std::vector<int> partners(CInputBoardSimulator& card)
    {
        return perPort(card, [](CInputPortSimulator& p) {
            return p.getMutexPort() != nullptr ? static_cast<int>(p.getMutexPort()->GetPortIdxToBoard()) : -1;
        });
    }
    static std::vector<bool> enabled(CInputBoardSimulator& card)
    {
        return perPort(card, [](CInputPortSimulator& p) { return p.getProtEnable() != 0; });
    }
    // Moving the clock alone has no effect on the ports; the poll is what compares the waits with
    // the new time and signals.
    void advance(std::chrono::seconds by)
    {
        m_now += by;
        CInputSignalSettle::getInstance()->poll();
    }

    // Starts at the clock's epoch, since only differences matter. The settle object reads it
    // through the lambda set in SetUp, so it must not be changed while another thread is polling.
    CInputSignalSettle::Clock::time_point m_now{};
    // What the card sends to the FPGAs stays here.
    RecordingFpgaOutput m_fpga;
};

// One mode change and the state expected right after it. The three vectors are indexed by board
// port; partners uses -1 for no partner. The outer level of pushes is one list per push, so its
// order and grouping are checked as well.
struct SModeCase {
    const char* name;
    EHDBTInWorkMode from;
    EHDBTInWorkMode to;
    std::vector<int> partners;
    std::vector<bool> active;
    std::vector<bool> valid;
    tagSVibVideoEDID edid;  // width, height, rate of every port's new EDID
    bool settlesAtOnce;     // the 1920 x 1080 signal already fits the new EDID
    Names pushes;
};

tagSVibVideoEDID edidOf(uint16_t freq, uint16_t width, uint16_t height)
{
    tagSVibVideoEDID e;
    e.freq = freq;
    e.width = width;
    e.height = height;
    return e;
}

class WorkModeChange : public HDBaseTCard, public ::testing::WithParamInterface<SModeCase> {};

}  // namespace

TEST_P(WorkModeChange, RewiresThePortsPushesAndKeepsTheModeInTheCardFile)
{
    const SModeCase& c = GetParam();
    CInputBoardSimulatorHDBaseTx4_IN* card = cardWithPorts();
    ASSERT_NE(card, nullptr);
    // Sets the starting mode directly, before pushes are captured, so that what is recorded below
    // belongs to the change under test.
    card->setHDbaseTInWorkMode(c.from);
    // Port 1 is one that mode 2 makes inactive. The cases expect CUpload0036 with this screen in
    // place; the input-group test further down has no screen and its change pushes none.
    screenShowing(7, 1);
    CapturedPushes pushes;

    EXPECT_TRUE(card->setHDBTInWorkMode(c.to, kSequence, tagSInterface{}));

    EXPECT_EQ(card->getHDbaseTInWorkMode(), c.to);
    EXPECT_EQ(partners(*card), c.partners);
    EXPECT_EQ(perPort(*card, [](CInputPortSimulator& p) { return p.getVideoSelectActive()->getSelectActiveFlag(); }),
              c.active);
    EXPECT_EQ(perPort(*card, [](CInputPortSimulator& p) { return p.getPortValid(); }), c.valid);
    for (uint8_t i = 0; i < 4; ++i) {
        const tagSVibVideoEDID edid = port(*card, i)->getVideoSource()->getVideoEDID();
        EXPECT_EQ(std::vector<int>({edid.freq, edid.width, edid.height}),
                  std::vector<int>({c.edid.freq, c.edid.width, c.edid.height}))
            << "port " << int(i);
    }
    // A port stays disabled while its signal does not match the new EDID. The ports show 1920 x
    // 1080, so they are back immediately after a change to mode 1 and are still waiting after one
    // to mode 0 or 2.
    EXPECT_EQ(enabled(*card), std::vector<bool>(4, c.settlesAtOnce));
    EXPECT_EQ(pushes.names(), c.pushes);
    const std::vector<IDataToHost::PushList> pushed = pushes.objects();
    ASSERT_FALSE(pushed.empty());
    // Only the first list answers the host's command and carries its sequence number, so the later
    // lists, sent as ports settle, are not checked for it.
    for (const auto& object : pushed.front()) {
        EXPECT_EQ(object->getCmdID(), kSequence) << object->getClassName();
    }
    nlohmann::json file;
    ASSERT_TRUE(card->paramToJson(file));
    EXPECT_EQ(file["videoInputBoardInfo"]["boardHeader"]["boardWorkMode"], c.to);
}

// Mode 2 pairs the ports and leaves just the first of each pair active and valid; modes 1 and 0
// dissolve the pairs. Mode 1 asks for 1920 x 1080, which the ports already show, hence the four
// settled lists behind its first push. Modes 0 and 2 ask for 3840 x 2160, at different rates, and
// so begin a wait.
INSTANTIATE_TEST_SUITE_P(
    Modes, WorkModeChange,
    ::testing::Values(
        SModeCase{"DualLinkTo4K",
                  0,
                  2,
                  {1, 0, 3, 2},
                  {true, false, true, false},
                  {true, false, true, false},
                  edidOf(6000, 3840, 2160),
                  false,
                  {{"CDetect002d", "CDetect002c", "CUpload0036"}}},
        SModeCase{"FourKToHD",
                  2,
                  1,
                  {-1, -1, -1, -1},
                  {false, false, false, false},
                  {true, true, true, true},
                  edidOf(6000, 1920, 1080),
                  true,
                  {{"CDetect002d", "CUpload0036"}, kSettledPushes, kSettledPushes, kSettledPushes, kSettledPushes}},
        SModeCase{"FourKToDualLink",
                  2,
                  0,
                  {-1, -1, -1, -1},
                  {false, false, false, false},
                  {true, true, true, true},
                  edidOf(3000, 3840, 2160),
                  false,
                  {{"CDetect002d", "CUpload0036"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HDBaseTCard, TheCurrentModeOrOneAboveTwoChangesNothing)
{
    CInputBoardSimulatorHDBaseTx4_IN* card = cardWithPorts();
    ASSERT_NE(card, nullptr);
    // This setter changes the mode without disabling ports or starting waits, which is why the
    // checks below can expect enabled ports and nothing pending.
    ASSERT_TRUE(card->setHDbaseTInWorkMode(2));
    const tagSVibVideoEDID before = port(*card, 0)->getVideoSource()->getVideoEDID();
    // 2 is the mode already set and 3 lies above the highest one. Both are refused before anything
    // is pushed, sent to the FPGAs or made to wait.
    for (EHDBTInWorkMode mode : {2, 3}) {
        SCOPED_TRACE(int(mode));
        CapturedPushes pushes;
        EXPECT_FALSE(card->setHDBTInWorkMode(mode, kSequence, tagSInterface{}));
        EXPECT_EQ(card->getHDbaseTInWorkMode(), 2);
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_EQ(enabled(*card), std::vector<bool>(4, true));
        EXPECT_EQ(port(*card, 0)->getVideoSource()->getVideoEDID().width, before.width);
        EXPECT_EQ(CInputSignalSettle::getInstance()->pending(), 0u);
        EXPECT_TRUE(m_fpga.queued.empty());
        EXPECT_TRUE(m_fpga.composites.empty());
    }
}

TEST_F(HDBaseTCard, APortComesBackWhenItsSignalFitsOrAfterFifteenSeconds)
{
    CInputBoardSimulatorHDBaseTx4_IN* card = cardWithPorts();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->setHDBTInWorkMode(2, kSequence, tagSInterface{}));
    // The ports show 1920 x 1080 and mode 2 asks for 3840 x 2160, so none of them can settle at
    // once.
    ASSERT_EQ(enabled(*card), std::vector<bool>(4, false));
    CapturedPushes pushes;

    // Port 2's source now shows the 4K picture its new EDID asks for.
    report(*card, {hdbtPort(), hdbtPort(), hdbtPort(3840, 2160), hdbtPort()});
    // Three seconds in, the poll finds port 2 with a fitting signal and enables that port alone,
    // with a single set of pushes.
    advance(3s);
    EXPECT_EQ(enabled(*card), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(pushes.names(), Names{kSettledPushes});
    const std::vector<IDataToHost::PushList> pushed = pushes.objects();
    ASSERT_FALSE(pushed.empty());
    for (const auto& object : pushed.front()) {
        auto* upload = dynamic_cast<CDetectSubBoard*>(object.get());
        ASSERT_NE(upload, nullptr);
        // The uploads of a settled port name just this card, so the host is not sent the data of
        // others.
        EXPECT_EQ(upload->_getSubBoards(), (std::list<SBoard>{SBoard{kSlot, kHDBaseT}}));
    }

    // 3 + 11 = 14 seconds, one short of the limit. The next second reaches 15, and the remaining
    // ports are enabled although their signal still does not fit.
    advance(11s);
    EXPECT_EQ(enabled(*card), (std::vector<bool>{false, false, true, false}));
    advance(1s);
    EXPECT_EQ(enabled(*card), std::vector<bool>(4, true));
    EXPECT_EQ(CInputSignalSettle::getInstance()->pending(), 0u);
}

TEST_F(HDBaseTCard, OnlyTheNewestChangeBringsAPortBack)
{
    CInputBoardSimulatorHDBaseTx4_IN* card = cardWithPorts();
    ASSERT_NE(card, nullptr);
    CVideoSource* source = port(*card, 0)->getVideoSource();
    ASSERT_TRUE(card->setHDBTInWorkMode(2, kSequence, tagSInterface{}));
    // The generation ties a wait to the change that started it; a new change raises it by one, and
    // a wait from an older change can no longer enable the port.
    const uint64_t first = CInputSignalSettle::getInstance()->generationOf(source);
    advance(10s);
    ASSERT_TRUE(card->setHDBTInWorkMode(0, kSequence, tagSInterface{}));
    EXPECT_EQ(CInputSignalSettle::getInstance()->generationOf(source), first + 1);

    // The first change's time is up; its wait is gone, the second one's runs on.
    advance(5s);
    EXPECT_EQ(enabled(*card), std::vector<bool>(4, false));
    advance(9s);
    EXPECT_EQ(enabled(*card), std::vector<bool>(4, false));
    advance(1s);
    EXPECT_EQ(enabled(*card), std::vector<bool>(4, true));
}

TEST_F(HDBaseTCard, ReapplyingTheModeSendsWithoutChangingOrSaving)
{
    CInputBoardSimulatorHDBaseTx4_IN* card = cardWithPorts();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->setHDbaseTInWorkMode(2));
    const tagSVibVideoEDID before = port(*card, 0)->getVideoSource()->getVideoEDID();
    CapturedPushes pushes;
    // The mode is already 2, a value setHDBTInWorkMode() would refuse as unchanged. This method
    // goes through with it and sends the wiring again.
    EXPECT_TRUE(card->updateHDBTInByMode(2, kSequence, tagSInterface{}));
    EXPECT_EQ(card->getHDbaseTInWorkMode(), 2);
    // The EDIDs are the ports' own (1920 x 1080 for their kind); only the mode's wiring is sent
    // again, and each port, whose signal fits that EDID, is back at once.
    const tagSVibVideoEDID after = port(*card, 0)->getVideoSource()->getVideoEDID();
    EXPECT_EQ(std::vector<int>({after.freq, after.width, after.height}),
              std::vector<int>({before.freq, before.width, before.height}));
    EXPECT_EQ(after.width, 1920);
    EXPECT_EQ(pushes.names(),
              (Names{{"CDetect002d", "CDetect002c"}, kSettledPushes, kSettledPushes, kSettledPushes, kSettledPushes}));
}

TEST_F(HDBaseTCard, DecodesFourPortRecordsOnTwoChipsWhateverTheCountSays)
{
    CInputBoardSimulatorHDBaseTx4_IN* card = cardWithPorts({});
    ASSERT_NE(card, nullptr);
    // The last port has its own width, so the final check can tell that the fourth entry really
    // reached board port 3.
    const std::vector<SPort> four{hdbtPort(), hdbtPort(), hdbtPort(), hdbtPort(1280, 720)};

    // One byte short: nothing is created, nothing renumbered.
    LogCapture log;
    EXPECT_TRUE(
        card->updateVideoInfo(CRecord(chipRecord(kHDBaseT, 0, videoData(kMinData - 1, four, 1, 4))).view()).empty());
    EXPECT_TRUE(card->getPortSimulators<CInputPortSimulator*>().empty());
    EXPECT_EQ(log.count(spdlog::level::err, "ASSERT_PRINTF"), 1u);

    // The count announces two ports but four entries are decoded, since the card goes by its fixed
    // port number.
    const std::set<ESubBoardChangeFlag> flags =
        card->updateVideoInfo(CRecord(chipRecord(kHDBaseT, 0, videoData(kMinData, four, 1, 2))).view());
    EXPECT_EQ(flags.count(SubBoardChange_Signal), 1u);
    ASSERT_EQ(card->getPortSimulators<CInputPortSimulator*>().size(), 4u);
    // The record comes from chip 0 alone, yet ports 2 and 3 are filed under chip 1: the chip
    // follows from the position of the entry, not from the sender.
    EXPECT_EQ(perPort(*card, [](CInputPortSimulator& p) { return int(p.GetChipIdx().value); }),
              (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(perPort(*card, [](CInputPortSimulator& p) { return int(p.getExchangeIdx()); }),
              (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(int{port(*card, 3)->getVideoSource()->GetSignalInfo().width}, 1280);
}

TEST_F(HDBaseTCard, APortRecordOfAnotherKindMakesNoPort)
{
    CInputBoardSimulatorHDBaseTx4_IN* card = cardWithPorts({});
    ASSERT_NE(card, nullptr);
    SPort hdmi = hdbtPort();
    // Type 17 appears as 0x11 in the error text. The entry is skipped without ending the decoding,
    // so the other three ports are still made and place 0 of chip 0 stays empty.
    hdmi.signalType = 17;
    LogCapture log;
    card->updateVideoInfo(
        CRecord(chipRecord(kHDBaseT, 0, videoData(kMinData, {hdmi, hdbtPort(), hdbtPort(), hdbtPort()}))).view());
    EXPECT_EQ(card->getPortSimulators<CInputPortSimulator*>().size(), 3u);
    EXPECT_EQ(card->getPortSimulator<CInputPortSimulator*>(SAllChipIdx(0), SFpgaChipPort(0)), nullptr);
    EXPECT_EQ(log.count(spdlog::level::err, "CreateInputPortSimulator error, portType=0x11"), 1u);
}

TEST_F(HDBaseTCard, PortRecordsCarryHdrHdcpAndTheRepeatedAudioWord)
{
    CInputBoardSimulatorHDBaseTx4_IN* card = cardWithPorts({});
    ASSERT_NE(card, nullptr);
    std::vector<uint8_t> data = videoData(kMinData, {hdbtPort()});
    // The first port entry follows the 27 bytes in front of it; the offsets below are counted from
    // there.
    const std::size_t at = 27;
    data[at + 16] = 3;     // HDCP
    data[at + 24] = 0x02;  // audio words: 0x0002 and 0x0010
    data[at + 26] = 0x10;
    data[at + 32] = 1;  // HDR record bytes 0 and 36
    data[at + 33] = 5;  // byte 35
    data[at + 43] = 2;  // byte 7
    const std::set<ESubBoardChangeFlag> flags = card->updateVideoInfo(CRecord(chipRecord(kHDBaseT, 0, data)).view());
    EXPECT_EQ(flags.count(SubBoardChange_Video8), 1u);
    EXPECT_EQ(flags.count(SubBoardChange_Hdcp), 1u);
    CInputPortSimulator* first = port(*card, 0);
    const tagSVibVideoHDRInfo hdr = first->getVideoSource()->GetHdrInfo();
    // The byte at offset 32 supplies two fields, so both rcvInfoFrame and bSupportHdr are 1. The 5
    // and the 2 come from offsets 33 and 43.
    EXPECT_EQ(std::vector<int>({hdr.rcvInfoFrame, hdr.bSupportHdr, hdr.colorSpace, hdr.metadata.EOTFRange}),
              std::vector<int>({1, 1, 5, 2}));
    EXPECT_EQ(first->getVideoSource()->GetSignalInfo().videoFormat & 0x20, 0x20);
    EXPECT_EQ(first->getVideoSource()->GetHdcpMessage(), 3);
    const tagSInputBoardAudioInfo audio = first->getAudioSource()->getAudioInputBoardInfo();
    // The second audio word, 0x0010, is not used: both fields repeat the first word. The HDMI 2.0
    // cards differ here and read the two separately.
    EXPECT_EQ(std::vector<int>({audio.valueC, audio.valueD}), std::vector<int>({0x0002, 0x0002}));
}

TEST_F(HDBaseTCard, TheArmChipReportsTheReceiverTemperaturesInItsLongerRecords)
{
    CInputBoardSimulatorHDBaseTx4_IN* card = cardWithPorts();
    ASSERT_NE(card, nullptr);
    // The shorter record has to come first. The chip information stays in the card, so a
    // temperature read from the 584-byte record would still be there when the 583-byte one is
    // checked.
    for (const std::size_t length : {std::size_t{583}, std::size_t{584}}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> data(length, 0);
        // Receiver temperatures are two-byte words from byte 570 on. The word at index 1, bytes
        // 572-573, belongs to chip 4.
        inputkit::putLE(data, 570 + 2 * 1, 0x8190, 2);
        boardinfo::SRecord r = chipRecord(kHDBaseT, 2, data);
        r.temperatureWord = 0x8190 | 0x4000;
        card->updateTemperature(CRecord(r).view());
        const tagSBoardTempChipInfo* receiver = card->GetChipTempInfo(SAllChipIdx(4));
        if (length == 584) {
            ASSERT_NE(receiver, nullptr);
            EXPECT_EQ(int{receiver->temperature}, 2500);
        } else {
            EXPECT_TRUE(receiver == nullptr || receiver->temperature == 0);
        }
        // The ARM chip's own temperature comes from the record's temperature word, not from the
        // data, so it is updated at both lengths. That word also has bit 0x4000 set and still
        // gives the same 2500.
        ASSERT_NE(card->GetChipTempInfo(SAllChipIdx(2)), nullptr);
        EXPECT_EQ(int{card->GetChipTempInfo(SAllChipIdx(2))->temperature}, 2500);
    }
}

TEST_F(HDBaseTCard, BothFpgaLinksMustBeUp)
{
    CInputBoardSimulatorHDBaseTx4_IN* card = cardWithPorts();
    ASSERT_NE(card, nullptr);
    auto linkRecord = [](uint8_t chip, uint8_t link) {
        return CRecord(chipRecord(kHDBaseT, chip, videoData(kMinData, {}, link)));
    };
    // Chip 1 has not reported yet, which counts as down. The state of chip 0 is kept between
    // calls, so the record of chip 1 alone is enough to clear the error afterwards.
    EXPECT_EQ(card->checkFpgaPhyLink(linkRecord(0, 1).view()), BoardError_FpgaLinkDown);
    EXPECT_FALSE(card->isNetportLinked());
    EXPECT_EQ(card->getErrorCode().count(BoardError_FpgaLinkDown), 1u);
    EXPECT_EQ(card->checkFpgaPhyLink(linkRecord(1, 1).view()), BoardError_None);
    EXPECT_TRUE(card->isNetportLinked());
    EXPECT_EQ(card->getErrorCode().count(BoardError_FpgaLinkDown), 0u);
}

TEST_F(HDBaseTCard, MatchedBlocksAreSharedInsideEachChipGroupButNeverWithAChipThatRefusedThem)
{
    CInputBoardSimulatorHDBaseTx4_IN* card = cardWithPorts();
    ASSERT_NE(card, nullptr);
    // The FPGAs report PCB version 0 and an empty program, as this block is made for FPGA 0.
    tagSFirmwarePack fpgaBlock;
    fpgaBlock.header.boardType = CInputBoardSimulatorHDBaseTx4_IN::kBoardType;
    fpgaBlock.header.chipType = 1;
    tagSFirmwarePack receiverBlock;
    tagSFirmwarePack earlierBlock;
    auto chip = [&](uint8_t idx) { return card->GetChipSimluator(SAllChipIdx(idx)); };
    for (uint8_t idx = 0; idx <= 6; ++idx) {
        chip(idx)->InitChipFirmwarePackStatus();
    }
    // Chip 5 stands for a receiver that has already accepted the block. Chip 4 has no entry of its
    // own, so it is the one that should be given the block by sharing.
    chip(5)->SetChipFirmwarePackStatus(E_UnpackSuccess, &receiverBlock);
    // Receiver 6 has another PCB version than the block; receiver 3 refused an earlier block
    // first, so its refusal of this one is not in its list.
    chip(6)->SetChipFirmwarePackStatus(E_PCBVersionError, &receiverBlock);
    chip(3)->SetChipFirmwarePackStatus(E_PCBVersionError, &earlierBlock);
    chip(3)->SetChipFirmwarePackStatus(E_PCBVersionError, &receiverBlock);

    // Matching enters fpgaBlock for chip 0 and then shares accepted blocks inside a group: chip 0
    // with chip 1, and chip 5 with chip 4. Chip 2 is in neither group and keeps an empty list.
    EXPECT_EQ(card->matchFirmwarePack(&fpgaBlock), E_UnpackSuccess);

    using List = CChipSimulator::FirmwarePackList;
    const List fpga{{E_UnpackSuccess, &fpgaBlock}};
    const List receiver{{E_UnpackSuccess, &receiverBlock}};
    EXPECT_EQ(chip(0)->GetFirmwareStatus(), fpga);
    EXPECT_EQ(chip(1)->GetFirmwareStatus(), fpga);
    EXPECT_TRUE(chip(2)->GetFirmwareStatus().empty());
    for (uint8_t idx : {4, 5}) {
        EXPECT_EQ(chip(idx)->GetFirmwareStatus(), receiver) << int(idx);
    }
    // The list shows just the earlier refusal, so the list alone does not tell that chip 3 refused
    // receiverBlock too. Sharing must still leave the chip out, and the list must stay as it was.
    EXPECT_EQ(chip(3)->GetFirmwareStatus(), (List{{E_PCBVersionError, &earlierBlock}}));
    EXPECT_EQ(chip(6)->GetFirmwareStatus(), (List{{E_PCBVersionError, &receiverBlock}}));
}

TEST_F(HDBaseTCard, AnInputGroupOnAPortThatGoesInactiveMovesToItsPartnerAndIsPushed)
{
    CInputBoardSimulatorHDBaseTx4_IN* card = cardWithPorts();
    ASSERT_NE(card, nullptr);
    CBasicData* basic = hub()->getBasicData();
    uint8_t id = 0;
    ASSERT_TRUE(basic->NewInputGroup(id));
    // The group shows board port 1, which mode 2 turns inactive in favour of port 0. After the
    // change the stored input must therefore name port 0.
    const tagSIGInputInfo portOne{kSlot, static_cast<uint8_t>(kHDBaseT), 0, CInputBoardSimulatorHDBaseTx4_IN::kPortType,
                                  1};
    tagSInputGroupInputInfoSetting setting{id, {portOne}};
    basic->SetInputGroupInputInfo(id, setting);
    CapturedPushes pushes;

    ASSERT_TRUE(card->setHDBTInWorkMode(2, kSequence, tagSInterface{}));

    tagSInputGroup group;
    ASSERT_TRUE(basic->GetInputGroup(id, group));
    // The group lives in the device's basic data. It is deleted before the next ASSERT, so a
    // failure there cannot leave it behind for other tests; the checks work on the copy.
    basic->DeleteInputGroup(id);
    ASSERT_EQ(group.inputs.size(), 1u);
    EXPECT_EQ(group.inputs[0].portIdx, 0);
    const std::vector<std::vector<std::string>> names = pushes.names();
    ASSERT_FALSE(names.empty());
    const std::vector<std::string>& first = names.front();
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first.front(), "CDetect002d");
    // The group pushes belong between the two detect pushes of the same list. Their number is left
    // open, so the count is compared with the size less the first and last entry.
    EXPECT_EQ(first.back(), "CDetect002c");
    // Every push between them is the group list; there is one at least.
    EXPECT_EQ(std::count(first.begin(), first.end(), "CUpload35b1"), static_cast<long>(first.size() - 2));
}

TEST_F(HDBaseTCard, ChangesWhileTheTickLooksAtTheWaitsEndWithEveryPortBack)
{
    CInputBoardSimulatorHDBaseTx4_IN* card = cardWithPorts();
    ASSERT_NE(card, nullptr);
    // Atomic because the tick thread reads it while this thread sets it.
    std::atomic<bool> done{false};
    // The tick's side: it looks at the waits over and over while the host changes the mode.
    std::thread tick([&] {
        while (!done.load()) {
            CInputSignalSettle::getInstance()->poll();
        }
    });
    for (int i = 0; i < 50; ++i) {
        // Neighbouring values of i % 3 differ, so from the second round on each call is a real
        // change. The last round is i = 49, mode 1. The result is not checked, since the first
        // call may name the mode already set.
        card->setHDBTInWorkMode(static_cast<EHDBTInWorkMode>(i % 3), kSequence, tagSInterface{});
    }
    done = true;
    // The thread must have ended before advance() runs: its poll reads the fixture's clock value,
    // which advance() changes without a lock.
    tick.join();
    // Whatever the interleaving, the newest change's waits are the ones left, and they end.
    advance(15s);
    EXPECT_EQ(enabled(*card), std::vector<bool>(4, true));
    EXPECT_EQ(CInputSignalSettle::getInstance()->pending(), 0u);
}
