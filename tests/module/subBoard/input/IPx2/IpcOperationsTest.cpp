// The camera search, verification and batch add on a clock of rounds: what each asks of the cards
// and when, the progress it reports, what it takes and pushes, and how it ends.
#include "module/og/osd/CUpload008a.h"
#include "module/subBoard/IO/input/IPx2/CArmToFpgaIPCFrame.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpcOnvifProcess.h"
#include "module/subBoard/IO/input/upload/CIpcListUploads.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/input/IPx2/IpcKit.h"
#include "tests/module/toFpgaFrame/FpgaFrameTestOutput.h"
#include "tests/support/CapturedPushes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace ipckit;
using Frame = CArmToFpgaIPCFrame;

constexpr tagSBoardKey kCardA{4097, 0x24};
constexpr tagSBoardKey kCardB{4099, 0x24};

// The card messages of `type` sent so far to `slot` (0xFFFF: to every card).
std::size_t messages(const RecordingFpgaOutput& out, uint8_t type, uint16_t slot)
{
    // Offsets count from behind the raw header: slot at 1 and 2 (low byte first), command at 16,
    // message type at 38. The size test comes first in the condition because it covers the read of
    // f[38]. The queue is not cleared in these tests, so the count is cumulative and "== 1" means
    // the first such message is out.
    std::size_t n = 0;
    for (const auto& wrapper : out.queued) {
        const uint8_t* f = wrapper->data.get() + CArmToFpgaFrame::kRawHeaderSize;
        const std::size_t size = wrapper->bufferSize - CArmToFpgaFrame::kRawHeaderSize;
        if (size > 38 && f[16] == Frame::kCommand && f[38] == type && (f[1] | (f[2] << 8)) == slot) {
            ++n;
        }
    }
    return n;
}

// One progress record: state is 0xFF while the operation runs and 0 in its final record, and
// progress reaches 10000 at the end.
struct SProgress {
    uint16_t state;
    uint16_t progress;
    bool operator==(const SProgress&) const = default;
};

class IpcOperationsTest : public IpcTest {
protected:
    void SetUp() override
    {
        IpcTest::SetUp();
        // Takes the place of the real wait, so a run of a minute passes at once. The callback gets
        // the number of rounds already finished: it sees 0 during the first wait, and round n
        // begins at n * roundMs. A test must set roundMs before it starts an operation that waits.
        CIpcOnvifProcess::setSleepForTesting([this](std::chrono::milliseconds ms) {
            EXPECT_EQ(ms.count(), roundMs);
            if (eachRound) {
                eachRound(rounds);
            }
            ++rounds;
        });
    }
    void TearDown() override
    {
        // The hook refers to this fixture, so it goes before the fixture does.
        CIpcOnvifProcess::setSleepForTesting(nullptr);
        IpcTest::TearDown();
    }
    CInputBoardIPx2Simulator* card(tagSBoardKey key)
    {
        // Only the slot of the key is used; the card type is fixed here.
        return putInService<CInputBoardIPx2Simulator>(key.slot, EBoard_IPx2In, BoardSet_Input);
    }
    // The work-status pushes of `kind`, in order.
    std::vector<SProgress> progress(EDeviceWorkStatus kind) const
    {
        std::vector<SProgress> all;
        for (const auto& call : pushes.objects()) {
            for (const auto& object : call) {
                // One upload class serves the search, the verification and the batch add, so the
                // cast alone is not enough and the status has to match as well.
                if (auto* p = dynamic_cast<CUpload008a*>(object.get()); p != nullptr && p->getStatus() == kind) {
                    all.push_back({p->getProcessInfo().state, p->getProcessInfo().progress});
                }
            }
        }
        return all;
    }
    std::size_t pushed(const std::string& name) const
    {
        // Counts names and not calls: a name that appears twice in one push adds two.
        std::size_t n = 0;
        for (const auto& call : pushes.names()) {
            n += std::count(call.begin(), call.end(), name);
        }
        return n;
    }

    long roundMs = 0;
    int rounds = 0;
    // May stay empty; the rounds are then only counted.
    std::function<void(int)> eachRound;
    RecordingFpgaOutput out;
    CapturedPushes pushes;
    hostframe_test::LogCapture logs;
};

}  // namespace

// 200 rounds of 300 ms make 60 s. Only card A shows flag 0x02, so only A is asked for its results,
// and since it never answers the search runs for its full time.
TEST_F(IpcOperationsTest, ASearchAsksFrom6300MsAndGivesUpAfter200Rounds)
{
    auto* a = card(kCardA);
    auto* b = card(kCardB);
    ASSERT_TRUE(a && b);
    a->setIpcStatusFlagForTesting(0x02);
    roundMs = 300;
    int askedInRound = -1;
    eachRound = [&](int round) {
        // Requests are queued before the wait begins, so the callback of the same round already
        // sees them. The first sighting is kept: round 21 begins after 21 * 300 = 6300 ms.
        if (askedInRound < 0 && messages(out, Frame::kRequestSearch, kCardA.slot) == 1) {
            askedInRound = round;
        }
    };
    ASSERT_TRUE(hub()->testAndSetDeviceWorkStatus(DeviceWorkStatus_CameraSearch));
    CSearchOnvif search({a, b}, 0x1234, tagSInterface{}, nullptr);
    search.updateProcessInfo();

    EXPECT_EQ(askedInRound, 21) << "the walk at 6300 ms";
    EXPECT_EQ(rounds, 200);
    EXPECT_EQ(messages(out, Frame::kStartSearch, Frame::kAll), 1u);
    EXPECT_EQ(messages(out, Frame::kRequestSearch, kCardA.slot), 1u);
    EXPECT_EQ(messages(out, Frame::kRequestSearch, kCardB.slot), 0u);
    const auto steps = progress(DeviceWorkStatus_CameraSearch);
    // One record at the start, one per round and one at the end: 1 + 200 + 1. A round adds 10000 *
    // 300 / 60000 = 50, so record 199 holds 9950 and record 200 holds 10000 with the state still
    // 0xFF; only the extra last record changes the state to 0.
    ASSERT_EQ(steps.size(), 202u);
    EXPECT_EQ(steps.front(), (SProgress{0xFF, 0}));
    EXPECT_EQ(steps[1], (SProgress{0xFF, 50}));
    EXPECT_EQ(steps[200], (SProgress{0xFF, 10000}));
    EXPECT_EQ(steps.back(), (SProgress{0, 10000}));
    // The result is pushed once even though no card answered, and as the last push of all, after
    // the final progress record.
    EXPECT_EQ(pushed("CUpload0088"), 1u);
    EXPECT_EQ(pushes.names().back(), std::vector<std::string>{"CUpload0088"});
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_CameraSearch));
    EXPECT_EQ(logs.count(spdlog::level::info, "CSearchOnvif  percent = 9950"), 1u);
}

// The answer is fed in during round 21, right after the request went out. That round is still
// counted, so the search ends with 22 rounds instead of 200, and the progress jumps to 10000.
TEST_F(IpcOperationsTest, ASearchWhoseCardsAllAnswerEndsInTheRoundOfTheLastAnswer)
{
    auto* a = card(kCardA);
    ASSERT_NE(a, nullptr);
    a->setIpcStatusFlagForTesting(0x02);
    roundMs = 300;
    eachRound = [&](int) {
        // Two conditions hold the answer back: the request must be out, and bits 8 to 15 of the
        // search counter must still be 0.
        if (messages(out, Frame::kRequestSearch, kCardA.slot) == 1 &&
            (store().GetDetectIpBoardSearchInfoCnt() >> 8 & 0xFF) == 0) {
            // A search item is a bare four-byte value, low byte first, so these bytes are found
            // again as 0x11223344.
            CIpBoardInfoProcessor::processIpBoardSearchOnvifInfo(
                report(kCardA, CIpBoardInfoProcessor::kReportSearchOnvif, 1, Bytes{0x44, 0x33, 0x22, 0x11}));
        }
    };
    hub()->testAndSetDeviceWorkStatus(DeviceWorkStatus_CameraSearch);
    CSearchOnvif search({a}, 1, tagSInterface{}, nullptr);
    search.updateProcessInfo();
    EXPECT_EQ(rounds, 22);
    EXPECT_EQ(progress(DeviceWorkStatus_CameraSearch).back(), (SProgress{0, 10000}));
    std::set<uint32_t> found;
    store().GetIpBoardSearchOnvifFilterInfo(found);
    EXPECT_EQ(found, (std::set<uint32_t>{0x11223344}));
    EXPECT_EQ(pushed("CUpload0088"), 1u);
}

// With no card there is nothing to wait for: no round, no message to the cards and no result push,
// only the closing record. The work status is still given back.
TEST_F(IpcOperationsTest, ASearchWithoutCardsEndsAtOnce)
{
    roundMs = 300;
    hub()->testAndSetDeviceWorkStatus(DeviceWorkStatus_CameraSearch);
    CSearchOnvif search({}, 1, tagSInterface{}, nullptr);
    search.updateProcessInfo();
    EXPECT_EQ(rounds, 0);
    EXPECT_EQ(progress(DeviceWorkStatus_CameraSearch), (std::vector<SProgress>{{0, 10000}}));
    EXPECT_EQ(pushed("CUpload0088"), 0u);
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_CameraSearch));
    EXPECT_TRUE(out.queued.empty());
}

// Two cameras to verify (one step of eight): 10 s in all, no card asked before 5 s. The card
// passes camera 2 and fails camera 3; only camera 2 enters the list and the add message, 0x0085
// reports both.
TEST_F(IpcOperationsTest, AVerificationTakesOnlyThePassingCameras)
{
    auto* a = card(kCardA);
    ASSERT_NE(a, nullptr);
    a->setIpcStatusFlagForTesting(0x01);
    listCameras({9});
    // The verification environment is set up from the camera list first. The new cameras then go
    // into both the verification copy of the list and the table of results; camera 9 was listed
    // before and is not verified.
    ASSERT_TRUE(store().InitOnvifVerifyEnv(cameras()));
    for (uint16_t id : {2, 3}) {
        tagSVibIpcInfo camera{id, "new", 1, 0, 0, "rtsp://127.0.0.1/new", 0};
        store().getVerifyIpcList()->AddVibIpc(camera);
        store().AddVibIpcVerifyListIpcInfo(camera);
    }
    hub()->testAndSetDeviceWorkStatus(DeviceWorkStatus_CameraVerify);
    roundMs = 100;
    int askedInRound = -1;
    eachRound = [&](int round) {
        EXPECT_TRUE(hub()->getDevicesWorkStatus(DeviceWorkStatus_CameraVerify));
        // The answer is given once, in the callback that first sees the request. Result 0 passes
        // camera 2, result 4 fails camera 3.
        if (askedInRound < 0 && messages(out, Frame::kRequestVerify, kCardA.slot) == 1) {
            askedInRound = round;
            CIpBoardInfoProcessor::processIpBoardOnvifVerifyInfo(report(
                kCardA, CIpBoardInfoProcessor::kReportOnvifVerify, 2, join({ipcItem(2, 0, 0), ipcItem(3, 4, 0)})));
        }
    };
    CVerifyOnvif verify(2, {a}, 7, tagSInterface{}, nullptr);
    EXPECT_EQ(verify.getTotalTime(), 10000u);
    EXPECT_EQ(verify.getThreshold(), 5000u);
    verify.updateProcessInfo();

    // At round 50 exactly 5000 ms have passed, which is not yet past the threshold; round 51
    // begins at 5100 ms. The answer arrives within it, so 52 rounds are counted.
    EXPECT_EQ(askedInRound, 51) << "the first walk past 5000 ms";
    EXPECT_EQ(rounds, 52);
    EXPECT_EQ(messages(out, Frame::kVerifyList, Frame::kAll), 1u);
    std::vector<uint16_t> ids;
    cameras().GetVibIpcListID(ids);
    // The passing camera is appended behind the one already listed.
    EXPECT_EQ(ids, (std::vector<uint16_t>{9, 2}));
    EXPECT_EQ(messages(out, Frame::kAddCameras, Frame::kAll), 1u);
    const auto names = pushes.names();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ((std::vector<std::vector<std::string>>(names.end() - 3, names.end())),
              (std::vector<std::vector<std::string>>{{"CUpload0085"}, {"CUpload0086"}, {"CUpload38b1"}}));
    // names() and objects() run in parallel, one entry per push call, so the same index finds the
    // object behind "CUpload0085".
    auto* results = dynamic_cast<CUpload0085*>(pushes.objects()[names.size() - 3][0].get());
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->GetVibIpcVerifyList().size(), 2u);
    EXPECT_EQ(results->getCmdID(), 7);
    EXPECT_EQ(progress(DeviceWorkStatus_CameraVerify).back(), (SProgress{0, 10000}));
    // One round of 100 ms out of 10000 ms adds 100.
    EXPECT_EQ(progress(DeviceWorkStatus_CameraVerify)[1], (SProgress{0xFF, 100}));
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_CameraVerify));
    EXPECT_EQ(store().getVerifyIpcList(), nullptr) << "the verification copy is released";
    EXPECT_EQ(logs.count(spdlog::level::warn, "SStoreParamItem: no parameter-save thread"), 1u);
}

// Nine cameras need two steps of eight, so the time doubles to 20000 ms, or 200 rounds of 100 ms.
// The card raises no flag here and nothing answers: the list stays empty and no add message goes
// out, yet the results are still pushed once.
TEST_F(IpcOperationsTest, AVerificationThatNobodyAnswersTakesNothing)
{
    auto* a = card(kCardA);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(store().InitOnvifVerifyEnv(cameras()));
    for (uint16_t id = 2; id <= 10; ++id) {
        store().AddVibIpcVerifyListIpcInfo(tagSVibIpcInfo{id, "", 0, 0, 0, "", 0});
    }
    hub()->testAndSetDeviceWorkStatus(DeviceWorkStatus_CameraVerify);
    roundMs = 100;
    CVerifyOnvif verify(9, {a}, 7, tagSInterface{}, nullptr);
    EXPECT_EQ(verify.getTotalTime(), 20000u);
    verify.updateProcessInfo();
    EXPECT_EQ(rounds, 200);
    EXPECT_TRUE(cameras().GetVibIpcVector().empty());
    EXPECT_EQ(messages(out, Frame::kAddCameras, Frame::kAll), 0u);
    EXPECT_EQ(pushed("CUpload0085"), 1u);
}

// The figures follow from 50 ms per camera. Nine cameras need 450 ms, less than a round, and end
// at once; ten need exactly one round of 500 ms. 64 need 3200 ms: after three rounds the progress
// is 1500 * 10000 / 3200 = 4687, cut to a whole number, and the seventh round would pass the end
// (3500 ms) and is capped at 10000.
TEST_F(IpcOperationsTest, BatchAddProgressTable)
{
    struct Case {
        const char* name;
        uint16_t count;
        int flagsInRound;  // both cards show bit 2 from this round on; -1: never
        int rounds;
        std::vector<SProgress> last;  // the last two records
    };
    const std::vector<Case> cases{
        {"9 cameras: done at once", 9, -1, 0, {{0, 10000}}},
        {"10 cameras: one round of 500 ms", 10, -1, 1, {{0xFF, 10000}, {0, 10000}}},
        {"64 cameras, the cards never done: 7 rounds, the last capped", 64, -1, 7, {{0xFF, 10000}, {0, 10000}}},
        {"64 cameras, both cards done in the third round", 64, 2, 3, {{0xFF, 4687}, {0, 10000}}},
    };
    auto* a = card(kCardA);
    auto* b = card(kCardB);
    ASSERT_TRUE(a && b);
    roundMs = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so the round count, the recorded pushes and the flags of
        // both cards start afresh for each.
        rounds = 0;
        pushes.clear();
        a->setIpcStatusFlagForTesting(0);
        b->setIpcStatusFlagForTesting(0);
        eachRound = [&](int round) {
            EXPECT_TRUE(hub()->getDevicesWorkStatus(DeviceWorkStatus_CameraBatchAdd));
            // Rounds count from 0: a 2 here raises the flags during the third wait, and the batch
            // ends with 3 rounds.
            if (c.flagsInRound >= 0 && round >= c.flagsInRound) {
                a->setIpcStatusFlagForTesting(CInputBoardIPx2Simulator::kStatusChanged);
                b->setIpcStatusFlagForTesting(CInputBoardIPx2Simulator::kStatusChanged);
            }
        };
        // Succeeds from the second row on only if the batch before it gave the status back, which
        // the end of the loop body checks.
        ASSERT_TRUE(hub()->testAndSetDeviceWorkStatus(DeviceWorkStatus_CameraBatchAdd));
        CBatchAddIpc batch(c.count, 3, tagSInterface{});
        batch.updateProcessInfo();
        EXPECT_EQ(rounds, c.rounds);
        const auto steps = progress(DeviceWorkStatus_CameraBatchAdd);
        // Stops the test before the iterator arithmetic below could reach ahead of the first
        // record.
        ASSERT_GE(steps.size(), c.last.size());
        EXPECT_EQ(std::vector<SProgress>(steps.end() - static_cast<std::ptrdiff_t>(c.last.size()), steps.end()),
                  c.last);
        EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_CameraBatchAdd));
    }
}
