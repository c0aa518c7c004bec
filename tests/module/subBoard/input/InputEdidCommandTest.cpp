// The input EDID command on an injected clock: what it stores, sends and saves at once, how the
// port comes back (its signal follows, or the settle time passes; only the newest EDID's wait
// counts), what an equal EDID leaves out, and that an unknown port starts nothing.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/progress/CProcessBase.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1_3x4.h"
#include "module/subBoard/IO/input/CInputSignalSettle.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CWorkerManager.h"
#include "runtime/worker/ThreadPool.h"
#include "support/CapturedPushes.h"
#include "support/Eventually.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/module/subBoard/input/InputCommandKit.h"
#include "tests/support/ScreenLayers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using hostframe_test::LogCapture;
using hostframe_test::SHostFrame;
using inputkit::CapturedSaves;
using inputkit::chipRecord;
using inputkit::CRecord;
using inputkit::kSlot;
using inputkit::SPort;
using inputkit::videoData;
using namespace std::chrono_literals;
using Names = std::vector<std::vector<std::string>>;

namespace {

// Drives command 0x0404 through the real command path and watches each side it touches: the port's
// stored EDID and enable flag, the pushes to the host, the save requests, the FPGA frames and the
// settle waits. A test builds a frame with edidCommand, runs it, then moves a hand-held clock with
// advance, which also polls the waits. The card starts with port 0 showing a signal and port 1
// without one, so a wait can end by match or by time. The EDID progress runs on a worker thread
// beside all this, so its pushes are filtered out before pushes are compared, and the fixture must
// let it finish before it takes its hooks away.
constexpr ESubBoardID kHdmi = Board_HDMIx4In;
constexpr uint16_t kSequence = 0x0404;
// The order matters: names are compared as vectors, both for the push sent with the command and
// for the one sent when the port is back.
const std::vector<std::string> kEdidPushes{"CUpload0002", "CUpload0003", "CUpload0004", "CUpload000c", "CUpload0027"};

// The command for port `videoIdx` of the card: rate, size, flag word, carried word, EDID bytes
// counting up from `firstByte`; `payloadLength` cuts the payload.
SHostFrame edidCommand(uint8_t videoIdx, uint16_t width, uint16_t height, uint16_t flag = 0x0001, uint8_t firstByte = 0,
                       std::size_t payloadLength = 272, uint16_t slot = kSlot)
{
    // The payload is 272 bytes: a 16-byte head, then 256 EDID bytes. Words are little-endian, so
    // slot 0x1000 goes in as 00 10.
    SHostFrame f;
    f.cmd = 0x0404;
    f.sub = 0x00;
    f.sn = kSequence;
    f.payload.assign(272, 0);
    auto put16 = [&](std::size_t at, uint16_t v) {
        f.payload[at] = static_cast<uint8_t>(v);
        f.payload[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(0, slot);
    f.payload[2] = kHdmi;
    f.payload[3] = 2;
    f.payload[4] = 17;
    f.payload[5] = videoIdx;
    put16(6, 5994);
    put16(8, width);
    put16(10, height);
    put16(12, flag);
    put16(14, 0xBEEF);
    for (std::size_t i = 0; i < 256; ++i) {
        // The cast wraps past 255: with firstByte 7 the last byte is 7 + 255 = 262, stored as 6.
        f.payload[16 + i] = static_cast<uint8_t>(firstByte + i);
    }
    // Cutting comes last, so a short frame keeps the right bytes up to its end. Length 6 leaves
    // the whole port address (bytes 0 to 5) and no EDID at all.
    f.payload.resize(payloadLength);
    return f;
}

// Fixture with one started HDMI card of two ports, a clock that stands still until advance moves
// it, and recorders for steps and frames. Tests must check m_card first, because the port helpers
// dereference it.
class InputEdidCommand : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        std::error_code ec;
        // Stored card files go before the card is put in, so settings left by another test cannot
        // be loaded into it. The error code overload keeps a missing directory from throwing.
        std::filesystem::remove_all(hub()->getStoreDir() + "/inputBoard", ec);
        // The clock reads m_now through this, so TearDown has to unhook it before the fixture
        // dies.
        CInputSignalSettle::getInstance()->setClockForTesting([this] { return m_now; });
        m_card = putStarted<CInputBoardSimulatorHDMI1_3x4>(kSlot, kHdmi, BoardSet_Input);
        if (m_card != nullptr) {
            // Port 0 shows 1920 x 1080, port 1 has no signal.
            SPort none;
            none.signal = false;
            m_card->updateVideoInfo(CRecord(chipRecord(kHdmi, 0, videoData(560, {SPort{}, none}))).view());
            m_card->updateAllPortIdx();
        }
        // The trace writes into a member vector, hence the matching nullptr in TearDown.
        hub()->getArmToFpgaFrame()->setStepTraceForTesting(&m_steps);
        // The EDID progress runs twelve seconds on the worker pool: it holds in its first second
        // until the test is over, then runs to its end before the next test begins, so none of
        // its pushes or saves reaches another test.
        CProcessBase::setSleepForTesting([progressGoesOn = m_progressGoesOn](std::chrono::milliseconds) {
            // The lambda owns a copy of the shared flag, so a late worker still reads valid
            // memory. The 30 second limit means a flag that is never set delays the worker instead
            // of blocking it for good.
            eventually([&] { return progressGoesOn->load(); }, std::chrono::seconds(30));
        });
    }
    // Order matters here: release the progress, wait until the pool has nothing in hand, and only
    // then remove the hooks. With the sleep hook gone earlier, the rest of the progress would no
    // longer run under the test's control.
    void TearDown() override
    {
        *m_progressGoesOn = true;
        ThreadPool& pool = CCenterManager::getInstance()->getWorkerManager()->getThreadPool();
        EXPECT_TRUE(eventually([&] { return pool.inHand() == 0; }, std::chrono::seconds(30)))
            << "the EDID progress did not end";
        CProcessBase::setSleepForTesting({});
        hub()->getArmToFpgaFrame()->setStepTraceForTesting(nullptr);
        CInputSignalSettle::getInstance()->setClockForTesting(nullptr);
        hub()->getOgManger()->ClearOutputGroupVector();
        InputCardTest::TearDown();
    }
    static CDeviceSimulatorHelper* hub() { return device()->getDeviceSimulatorHelper(); }
    CInputPortSimulator* port(uint8_t idx) const { return m_card->getPortSimulator<CInputPortSimulator*>(idx); }
    CVideoSource& source(uint8_t idx) const { return *port(idx)->getVideoSource(); }
    bool enabled(uint8_t idx) const { return port(idx)->getProtEnable() != 0; }
    // Moving the clock changes nothing by itself; the poll is what compares each wait with the
    // signal and the elapsed time.
    void advance(std::chrono::seconds by)
    {
        m_now += by;
        CInputSignalSettle::getInstance()->poll();
    }
    // The card reports port 0 at this size.
    void signalOf(uint16_t width, uint16_t height)
    {
        // The record covers both ports of the chip, so port 1 has to be written again as having no
        // signal. No poll happens here: a test sees the effect on the port at its next advance.
        SPort p;
        p.width = width;
        p.height = height;
        SPort none;
        none.signal = false;
        m_card->updateVideoInfo(CRecord(chipRecord(kHdmi, 0, videoData(560, {p, none}))).view());
    }
    // Puts one layer with this card's port on a new video-port screen. The ASSERT leaves just this
    // helper, so a failure is recorded but the calling test goes on.
    void screenShowing(uint8_t screenId, uint8_t videoIdx)
    {
        auto screen = hub()->getOgManger()->NewOutputGroup(SScreenGroupId(screenId), OgScreenType_VideoPort);
        ASSERT_NE(screen, nullptr);
        setLayers(*screen->getLayer(), {layerOn(kSlot, static_cast<uint8_t>(kHdmi), videoIdx)});
    }
    // Counts exact matches in the step trace. The trace is not cleared within a test, so the
    // number covers the test from its start.
    std::size_t inputVideoResends() const
    {
        return static_cast<std::size_t>(std::count(m_steps.begin(), m_steps.end(), "sendDisplayRelateFrames_ex {20}"));
    }

    CInputBoardSimulatorHDMI1_3x4* m_card = nullptr;
    CInputSignalSettle::Clock::time_point m_now{};
    std::vector<std::string> m_steps;
    RecordingFpgaOutput m_fpga;
    // Shared rather than a plain member, because the sleep hook may still be reading it on a
    // worker thread.
    std::shared_ptr<std::atomic<bool>> m_progressGoesOn = std::make_shared<std::atomic<bool>>(false);
};

// The EDID setting's progress operation pushes its 0x008A from its own thread whenever it moves:
// the command's own pushes are the rest.
bool isProgressPush(const IDataToHost::PushList& objects)
{
    // The empty check is needed because all_of is true for an empty list, and an empty push would
    // then be dropped as progress instead of showing up in the comparison.
    return !objects.empty() && std::all_of(objects.begin(), objects.end(),
                                           [](const auto& object) { return object->getClassName() == "CUpload008a"; });
}

// Keeps the order of the pushes, so [0] is the command's first push and back() its latest.
std::vector<IDataToHost::PushList> commandPushes(const CapturedPushes& pushes)
{
    std::vector<IDataToHost::PushList> own;
    for (const IDataToHost::PushList& objects : pushes.objects()) {
        if (!isProgressPush(objects)) {
            own.push_back(objects);
        }
    }
    return own;
}

Names commandPushNames(const CapturedPushes& pushes)
{
    Names names;
    for (const IDataToHost::PushList& objects : commandPushes(pushes)) {
        std::vector<std::string> one;
        for (const auto& object : objects) {
            one.push_back(object->getClassName());
        }
        names.push_back(one);
    }
    return names;
}

// The ids tell an answer to the request, which carries its sequence number, from a push with id 0
// sent unasked.
std::vector<uint16_t> cmdIds(const IDataToHost::PushList& objects)
{
    std::vector<uint16_t> ids;
    for (const auto& object : objects) {
        ids.push_back(object->getCmdID());
    }
    return ids;
}

}  // namespace

// Follows one EDID from the command to the port's return by signal. Port 0 begins at 1920 x 1080
// and the EDID asks for 1280 x 720, so the wait cannot end at the first look.
TEST_F(InputEdidCommand, TheEdidIsStoredSentAndSavedAtOnceAndThePortComesBackWhenItsSignalFollows)
{
    ASSERT_NE(m_card, nullptr);
    screenShowing(7, 0);
    CapturedPushes pushes;
    CapturedSaves saves;
    LogCapture log;

    EXPECT_TRUE(inputkit::runCommand("CHostToArmFrame040400", edidCommand(0, 1280, 720, 0xFFFF, 7)).empty());

    const tagSVibVideoEDID edid = source(0).getVideoEDID();
    // The flag word went in as 0xFFFF and is kept as 0xF7FF: bit 11 (0x0800) is cleared and the
    // others stay.
    EXPECT_EQ(std::vector<int>({edid.freq, edid.width, edid.height, edid.flag}),
              std::vector<int>({5994, 1280, 720, 0xF7FF}));
    EXPECT_EQ(edid.reserved[0] | (edid.reserved[1] << 8), 0xBEEF);
    EXPECT_EQ(edid.data[0], 7);
    EXPECT_EQ(edid.data[255], static_cast<uint8_t>(7 + 255));
    EXPECT_FALSE(enabled(0));
    EXPECT_TRUE(enabled(1));
    // Frames may go to other slots as well, so this asks just that the card's own slot is among
    // them.
    const std::vector<uint16_t> sent = inputkit::frameSlots(m_fpga);
    EXPECT_NE(std::find(sent.begin(), sent.end(), kSlot), sent.end());
    // Saved at once, and once more for the change.
    const auto requests = saves.all();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_TRUE(request.immediate);
        EXPECT_EQ(request.params, (std::set<IBaseStoreParam*>{m_card}));
    }
    ASSERT_EQ(commandPushNames(pushes), Names{kEdidPushes});
    // At this point all five objects carry the command's sequence number, unlike the push that
    // follows the port's return.
    EXPECT_EQ(cmdIds(commandPushes(pushes)[0]), std::vector<uint16_t>(5, kSequence));
    const IDataToHost::PushList atOnce = commandPushes(pushes)[0];
    for (const auto& object : atOnce) {
        // Casting to a reference throws if an object is of another type, so the type is checked
        // together with the card list.
        EXPECT_EQ(dynamic_cast<CDetectInputBoard&>(*object).getInputBoards(), (std::list<SBoard>{{kSlot, kHdmi}}));
    }
    const tagSSignalSource signalSource = hub()->getBasicData()->getSignalSource();
    EXPECT_EQ(std::vector<int>({signalSource.slot, signalSource.boardType, signalSource.boardIdx,
                                signalSource.videoType, signalSource.videoIdx}),
              std::vector<int>({kSlot, kHdmi, 2, 17, 0}));
    // A lower bound, because the progress logs from its own thread.
    EXPECT_GE(log.count("EDID progress"), 1u);
    EXPECT_EQ(log.count(spdlog::level::info,
                        "CHostToArmFrame040400 pEdid->data.freq:5994, pEdid->data.width:1280, pEdid->data.height:720"),
              1u);

    pushes.clear();
    // Five seconds is short of the settle time and the signal is still 1920 x 1080, so neither way
    // back is open yet.
    advance(5s);
    EXPECT_FALSE(enabled(0));
    EXPECT_EQ(inputVideoResends(), 0u);
    signalOf(1280, 720);
    advance(1s);
    EXPECT_TRUE(enabled(0));
    EXPECT_EQ(inputVideoResends(), 1u);
    const Names afterBack = commandPushNames(pushes);
    // Other pushes may come before it, so the test looks at the last one and first makes sure
    // there is one.
    ASSERT_FALSE(afterBack.empty());
    EXPECT_EQ(afterBack.back(), kEdidPushes);
    // Only the clip names' answer carries the request once the port is back.
    EXPECT_EQ(cmdIds(commandPushes(pushes).back()), (std::vector<uint16_t>{0, 0, 0, 0, kSequence}));
    EXPECT_EQ(CInputSignalSettle::getInstance()->pending(), 0u);
}

// The signal stays at 1920 x 1080, which leaves time as the single way back. The limit is
// inclusive: disabled at 14 s, enabled at exactly 15 s.
TEST_F(InputEdidCommand, ThePortComesBackAfterFifteenSecondsWhenTheSignalNeverFollows)
{
    ASSERT_NE(m_card, nullptr);
    inputkit::runCommand("CHostToArmFrame040400", edidCommand(0, 1280, 720));
    advance(14s);
    EXPECT_FALSE(enabled(0));
    advance(1s);
    EXPECT_TRUE(enabled(0));
    // With no screen showing the port the resend names none.
    EXPECT_EQ(inputVideoResends(), 1u);
}

// The first EDID is set at 0 s and would run out at 15 s; the second is set at 10 s and runs until
// 25 s.
TEST_F(InputEdidCommand, OnlyTheNewestEdidOfAPortBringsItBack)
{
    ASSERT_NE(m_card, nullptr);
    inputkit::runCommand("CHostToArmFrame040400", edidCommand(0, 1280, 720));
    const uint64_t first = CInputSignalSettle::getInstance()->generationOf(&source(0));
    advance(10s);
    inputkit::runCommand("CHostToArmFrame040400", edidCommand(0, 1024, 768));
    EXPECT_EQ(CInputSignalSettle::getInstance()->generationOf(&source(0)), first + 1);
    // The first EDID's size and its time no longer count.
    signalOf(1280, 720);
    // The clock now reads 15 s and the signal has the first EDID's size, so both of the first
    // wait's conditions hold. The port staying off shows that this wait has been replaced.
    advance(5s);
    EXPECT_FALSE(enabled(0));
    signalOf(1024, 768);
    advance(1s);
    EXPECT_TRUE(enabled(0));
}

// The first command and its 15 seconds are preparation; the recorders are made and the frames
// cleared after them, so they show the repeated command alone.
TEST_F(InputEdidCommand, AnEqualEdidSkipsTheClipsPushesAndSecondSaveButStillWaits)
{
    ASSERT_NE(m_card, nullptr);
    inputkit::runCommand("CHostToArmFrame040400", edidCommand(0, 1280, 720));
    advance(15s);
    // Without an enabled port here, finding it disabled after the second command would prove
    // nothing.
    ASSERT_TRUE(enabled(0));
    inputkit::clearFrames(m_fpga);
    CapturedPushes pushes;
    CapturedSaves saves;

    inputkit::runCommand("CHostToArmFrame040400", edidCommand(0, 1280, 720));

    EXPECT_FALSE(enabled(0));
    EXPECT_TRUE(commandPushNames(pushes).empty());
    ASSERT_EQ(saves.all().size(), 1u);
    EXPECT_TRUE(saves.all()[0].immediate);
    EXPECT_FALSE(inputkit::frameSlots(m_fpga).empty());  // the EDID frames go out anyway
    advance(15s);
    EXPECT_TRUE(enabled(0));
    EXPECT_EQ(commandPushNames(pushes), Names{kEdidPushes});
}

// Six bytes end right after the port index. The port is found, and the EDID fields that the cut
// removed read as zero. No advance is needed: the port is back by the time the command returns.
TEST_F(InputEdidCommand, AShortPayloadGivesAnEmptyEdidAndAPortWithoutSignalIsBackAtOnce)
{
    ASSERT_NE(m_card, nullptr);
    CapturedPushes pushes;
    inputkit::runCommand("CHostToArmFrame040400", edidCommand(1, 1280, 720, 1, 1, 6));
    const tagSVibVideoEDID edid = source(1).getVideoEDID();
    EXPECT_EQ(std::vector<int>({edid.freq, edid.width, edid.height, edid.flag}), std::vector<int>({0, 0, 0, 0}));
    EXPECT_TRUE(std::all_of(std::begin(edid.data), std::end(edid.data), [](uint8_t b) { return b == 0; }));
    // The signal record is all zero: 0 x 0 matches at the first look.
    EXPECT_TRUE(enabled(1));
    EXPECT_EQ(CInputSignalSettle::getInstance()->pending(), 0u);
    EXPECT_EQ(inputVideoResends(), 1u);
}

// An address that leads to no port must be turned down before anything is stored, sent, saved or
// disabled. Each case gets fresh recorders, so one cannot hide behind the other.
TEST_F(InputEdidCommand, AnUnknownPortStartsNothing)
{
    ASSERT_NE(m_card, nullptr);
    // Taken before the cases run, so a refused command that still changed the selected source
    // would show.
    const tagSSignalSource before = hub()->getBasicData()->getSignalSource();
    struct Case {
        const char* name;
        SHostFrame frame;
    };
    // The first case fails at the card (slot 4200 is empty), the second at the port (the card has
    // ports 0 and 1, not 9).
    const Case cases[] = {
        {"no card in the slot", edidCommand(0, 1280, 720, 1, 0, 272, 4200)},
        {"no such port", edidCommand(9, 1280, 720)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedPushes pushes;
        CapturedSaves saves;
        LogCapture log;
        inputkit::clearFrames(m_fpga);
        EXPECT_TRUE(inputkit::runCommand("CHostToArmFrame040400", c.frame).empty());
        EXPECT_EQ(log.count(spdlog::level::err, "CHostToArmFrame040400 no input port with a video source"), 1u);
        EXPECT_EQ(log.count("EDID progress"), 0u);
        EXPECT_TRUE(commandPushNames(pushes).empty());
        EXPECT_TRUE(saves.all().empty());
        EXPECT_TRUE(inputkit::frameSlots(m_fpga).empty());
        EXPECT_EQ(CInputSignalSettle::getInstance()->pending(), 0u);
        EXPECT_TRUE(enabled(0) && enabled(1));
        const tagSSignalSource after = hub()->getBasicData()->getSignalSource();
        EXPECT_EQ(std::vector<int>({after.slot, after.videoIdx}), std::vector<int>({before.slot, before.videoIdx}));
    }
}
