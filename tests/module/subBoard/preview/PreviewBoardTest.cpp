// The RK3588 preview card as the device model keeps it: the ports its chip-0 record reports, the
// lanes' counters, the version notices of its ARM program, its slot and its file.
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/ChipVersionCopy.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"
#include "tests/module/subBoard/preview/PreviewKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

using namespace previewkit;

namespace {

// Each test places its own card. It has no output ports until updateVideoInfo accepts a record, so
// tests about slot, version or settings can do without one.
class PreviewBoard : public boardkit::BoardModelTest {
protected:
    CPreviewBoardRK3588Simulator* card(uint16_t slot = kPreviewSlot)
    {
        return putInService<CPreviewBoardRK3588Simulator>(slot, kPreviewType, BoardSet_Preview);
    }
};

// Turns the flags into plain numbers, so that an expected set can be written as integers and a
// failure prints them.
std::set<int> asInts(const std::set<ESubBoardChangeFlag>& flags)
{
    return {flags.begin(), flags.end()};
}

// Fills only the bytes these tests use: the kind at 0, major and minor at 7 and 8, and a 16-bit
// value at 9, low byte first, which reads back as 0x1234.
tagSSetFrontPanelVersionInfo notice(uint8_t kind, uint8_t major, uint8_t minor)
{
    tagSSetFrontPanelVersionInfo n;
    n.bytes[0] = kind;
    n.bytes[7] = major;
    n.bytes[8] = minor;
    n.bytes[9] = 0x34;
    n.bytes[10] = 0x12;
    return n;
}

}  // namespace

TEST_F(PreviewBoard, ChipZeroRecordMakesThePortsOnChipOneOnce)
{
    CPreviewBoardRK3588Simulator* board = card();
    ASSERT_NE(board, nullptr);

    const std::set<ESubBoardChangeFlag> first = board->updateVideoInfo(view(record(payload(usualPorts()))));
    // The exact set is compared, so an extra flag fails as well as a missing one.
    EXPECT_EQ(asInts(first), (std::set<int>{2, 6, 7, 9, 12}));
    // The new outputs ask the frame engine for the preview (chip port 0) and echo (chip port 1) again.
    EXPECT_EQ(board->getChangeFlags().count(static_cast<ESubBoardChangeFlag>(4)), 1u);
    EXPECT_EQ(board->getChangeFlags().count(static_cast<ESubBoardChangeFlag>(5)), 1u);

    const auto videos = board->getPreviewVideoOutputPortSimulators();
    const auto nets = board->getPortSimulators<CPreviewNetportSimulator*>();
    ASSERT_EQ(videos.size(), 2u);
    ASSERT_EQ(nets.size(), 1u);
    for (CAbstractPortSimulator* port :
         {static_cast<CAbstractPortSimulator*>(videos[0]), static_cast<CAbstractPortSimulator*>(videos[1]),
          static_cast<CAbstractPortSimulator*>(nets[0])}) {
        // The record comes from chip 0, but the ports it describes belong to chip 1.
        EXPECT_EQ(port->GetChipIdx(), SAllChipIdx(1));
    }
    EXPECT_EQ(nets[0]->GetIp(), 0x0A00A8C0u);
    EXPECT_EQ(nets[0]->GetGateWay(), 0x0100A8C0u);
    EXPECT_TRUE(nets[0]->GetDhcp());
    // Board indexes follow (chip, chip port).
    EXPECT_EQ(videos[1]->GetPortIdxToBoard(), 1);
    // The two video outputs take indexes 0 and 1, so the network port on chip port 2 comes next.
    EXPECT_EQ(nets[0]->GetPortIdxToBoard(), 2);
    EXPECT_TRUE(board->isNetportLinked());

    // The same record again: nothing is created and nothing changed.
    EXPECT_TRUE(board->updateVideoInfo(view(record(payload(usualPorts())))).empty());
    // Two video outputs and one network port. A higher count would mean that the repeated record
    // had added ports instead of finding the existing ones.
    EXPECT_EQ(board->getPortSimulators<COutputPortSimulator*>().size(), 3u);

    // A new address counts once, however many of the three changed.
    std::vector<SEntry> moved = usualPorts();
    // Address and gateway change together, yet one flag 9 comes back. The other flags of the first
    // record stay away, because no port is new.
    moved[2].ip = 0x0B00A8C0;
    moved[2].gateway = 0x0200A8C0;
    EXPECT_EQ(asInts(board->updateVideoInfo(view(record(payload(moved))))), (std::set<int>{9}));
}

// Each case feeds one record to a fresh card and checks the ports made, the video flag and, where
// a log position is given, that it was logged exactly once. A count that is too high is cut to
// what fits; the other three records make no port.
TEST_F(PreviewBoard, RecordsThatAreRefusedOrCut)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::size_t ports;
        const char* log;
    };
    std::vector<SEntry> many(40, SEntry{0xB0, 0, 0});
    // Different chip ports, so that the number of ports made equals the number of entries read.
    for (std::size_t i = 0; i < many.size(); ++i) {
        many[i].chipPort = static_cast<uint8_t>(i);
    }
    const Case cases[] = {
        {"payload of 892 bytes", record(payload(usualPorts(), 892)), 0, "PreviewBoardRK3588Simulator:124"},
        {"no port entries", record(payload({})), 0, "PreviewBoardRK3588Simulator:131"},
        {"a record of chip 1", record(payload(usualPorts()), 1), 0, nullptr},
        // 40 entries announced, 14 fit behind byte 422 of the 893-byte payload.
        {"count beyond the record", record(payload(many, 893, 40)), 14, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPreviewBoardRK3588Simulator* board = card();
        ASSERT_NE(board, nullptr);
        // Opened after the card is in place, so messages from placing it are not counted.
        paramtest::LogCapture log;
        const auto flags = board->updateVideoInfo(view(c.bytes));
        EXPECT_EQ(board->getPortSimulators<COutputPortSimulator*>().size(), c.ports);
        // The flag must follow the ports: a refused record may not report a change.
        EXPECT_EQ(flags.count(SubBoardChange_VideoInfo), c.ports != 0 ? 1u : 0u);
        if (c.log != nullptr) {
            EXPECT_EQ(log.count(c.log), 1u);
        }
        // Rebuilds the fixture by hand, so that ports of one case cannot count in the next. The
        // closing SetUp leaves a live fixture for googletest's own TearDown after the last case.
        TearDown();
        SetUp();
    }
}

TEST_F(PreviewBoard, LaneCountersOnlyFromTheTransceiverChipType)
{
    CPreviewBoardRK3588Simulator* board = card();
    ASSERT_NE(board, nullptr);
    std::vector<uint8_t> bytes = record(payload(usualPorts()), 0, 0x1101);
    for (std::size_t lane = 0; lane < 24; ++lane) {
        // The offset counts from the start of the whole record. Each of the 24 lanes takes 8
        // bytes, so lane 23 lies at 614 + 184 = 798.
        const std::size_t at = 614 + 8 * lane;
        // Larger than 16 bits can hold, so reading this counter too narrowly would show up.
        putU32(bytes, at, 0x10000 + lane);                 // u32 A
        bytes[at + 4] = static_cast<uint8_t>(lane);        // u16 B
        bytes[at + 6] = static_cast<uint8_t>(100 + lane);  // u16 C
    }
    // Chip type 0x1102 is refused and stores no lanes. Two lines on, the right type is refused as
    // well, because that record comes from chip 1.
    EXPECT_FALSE(board->updateTransCeiverErrCodeInfo(view(record(payload(usualPorts()), 0, 0x1102))));
    EXPECT_TRUE(board->getTransCeiverErrCodeInfo().empty());
    EXPECT_FALSE(board->updateTransCeiverErrCodeInfo(view(record(payload(usualPorts()), 1, 0x1101))));

    ASSERT_TRUE(board->updateTransCeiverErrCodeInfo(view(bytes)));
    const auto lanes = board->getTransCeiverErrCodeInfo();
    ASSERT_EQ(lanes.size(), 24u);
    // Lane 23 holds three different values: C is 100 + 23 = 123, B is 23 and A is 0x10000 + 23 =
    // 0x10017. Mixed-up counters would therefore fail.
    EXPECT_EQ(lanes.at(23).counter168, 123);
    EXPECT_EQ(lanes.at(23).counter136, 23);
    EXPECT_EQ(lanes.at(23).counter72, 0x10017u);
}

TEST_F(PreviewBoard, ErrorOneOutsideSlot224)
{
    CPreviewBoardRK3588Simulator* misplaced = card(225);
    ASSERT_NE(misplaced, nullptr);
    // No record has been fed yet: the slot alone decides this error.
    EXPECT_EQ(misplaced->getErrorCode().count(BoardError_SlotMismatch), 1u);
    EXPECT_FALSE(misplaced->isSlotMatch());

    CPreviewBoardRK3588Simulator* placed = card(kPreviewSlot);
    ASSERT_NE(placed, nullptr);
    EXPECT_TRUE(placed->getErrorCode().empty());
    EXPECT_TRUE(placed->isSlotMatch());
}

TEST_F(PreviewBoard, VersionNoticeResendsTheCardStateOncePerChange)
{
    CPreviewBoardRK3588Simulator* board = card();
    ASSERT_NE(board, nullptr);
    CDeviceSimulatorHelper* hub = device()->getDeviceSimulatorHelper();
    CArmToFpgaFrame* engine = hub->getArmToFpgaFrame();
    ASSERT_NE(engine, nullptr);
    // The ready state belongs to the hub, so it is remembered here and put back at the end of the
    // test.
    const bool wasReady = hub->GetDeviceParamReady();
    hub->SetDeviceParamReady(1);
    std::vector<std::string> steps;
    engine->setStepTraceForTesting(&steps);
    // Counts the resends since the last call. The preview layout stands for all four steps, and
    // the other three must occur equally often. Clearing the trace keeps one check from counting
    // the steps of an earlier one.
    const auto resends = [&steps] {
        const auto n = std::count(steps.begin(), steps.end(), std::string("sendPreviewLayout"));
        EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("sendEchoLayout")), n);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("sendDisplayMode")), n);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("sendEchoName")), n);
        steps.clear();
        return n;
    };

    // Kind 3 is not taken as a notice for this card, so it returns false and sends nothing.
    EXPECT_FALSE(board->setVersionNotify(notice(3, 1, 2)));
    EXPECT_EQ(resends(), 0);
    EXPECT_TRUE(board->setVersionNotify(notice(8, 1, 2)));
    EXPECT_EQ(resends(), 1);
    // The version is filed under chip 1, where the ports are as well.
    const std::optional<tagSEachFpgaVersion> version = chipVersionCopy(*board, SAllChipIdx(1), true);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->chipType, BoardChipType_ARM);
    EXPECT_EQ(version->majorVersion, 1);
    EXPECT_EQ(version->minorVersion, 2);
    EXPECT_EQ(version->value16, 0x1234);

    // Same kind and version as the stored one: no change, hence false and no resend.
    EXPECT_FALSE(board->setVersionNotify(notice(8, 1, 2)));
    EXPECT_EQ(resends(), 0);
    // Kind 5 speaks of the same card.
    EXPECT_TRUE(board->setVersionNotify(notice(5, 1, 3)));
    EXPECT_EQ(resends(), 1);
    // After a chip reset the same version counts as new again.
    board->resetChip(SAllChipIdx(1));
    // Version 1.3 was already stored, so true can only come from the reset having cleared it.
    EXPECT_TRUE(board->setVersionNotify(notice(5, 1, 3)));
    EXPECT_EQ(resends(), 1);

    // Before the parameters are ready the version is stored but nothing is sent.
    hub->SetDeviceParamReady(0);
    // Version 2.0 differs from the stored 1.3, so the call still returns true. The return value
    // reports the change, not the sending.
    EXPECT_TRUE(board->setVersionNotify(notice(8, 2, 0)));
    EXPECT_EQ(resends(), 0);

    // The engine holds a pointer to the local steps, so it is detached before the vector goes
    // away.
    engine->setStepTraceForTesting(nullptr);
    hub->SetDeviceParamReady(wasReady ? 1 : 0);
}

TEST_F(PreviewBoard, VersionNoticeWithoutCardCreatesTheRk3588Card)
{
    CPreviewBoardRK3588Simulator* receiver = card(225);
    ASSERT_NE(receiver, nullptr);
    // Takes the receiver out of the list of cards in service. The device then has no preview card,
    // while the object can still be handed a notice.
    std::list<CSubBoardSimulator*> inService = device()->getBoardListForTesting();
    inService.remove(receiver);
    device()->resetBoardListsForTesting(inService);
    // No class stands for the earlier card (0xC0): the notice is ignored.
    EXPECT_FALSE(receiver->setVersionNotify(notice(5, 1, 0)));
    EXPECT_EQ(device()->getFirstSubBoardSimulator<CPreviewBoardRK3588Simulator*>(0), nullptr);

    EXPECT_TRUE(receiver->setVersionNotify(notice(8, 1, 0)));
    auto* created = device()->getFirstSubBoardSimulator<CPreviewBoardRK3588Simulator*>(0);
    ASSERT_NE(created, nullptr);
    // The new card goes to the preview slot, not to slot 225 of the receiver.
    EXPECT_EQ(created->GetSlot(), kPreviewSlot);
    // The notice that created the card has also stored its version there, so no second one is
    // needed.
    EXPECT_TRUE(chipVersionCopy(*created, SAllChipIdx(1), true));
}

TEST_F(PreviewBoard, SettingsSurviveTheFile)
{
    CPreviewBoardRK3588Simulator* board = card();
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->enableWebPlayPreview(1));
    // The setter returns true only on a change; repeating the value gives false.
    EXPECT_FALSE(board->enableWebPlayPreview(1));
    EXPECT_TRUE(board->setGlobalScreenGroupLayerFrameRate(2));
    nlohmann::json saved;
    ASSERT_TRUE(board->paramToJson(saved));
    // 193 is 0xC1, the type byte that the preview answers carry for this card.
    EXPECT_EQ(saved["previewBoardInfo"]["boardType"], 193);

    CPreviewBoardRK3588Simulator* other = card();
    ASSERT_NE(other, nullptr);
    // Echo is off in the saved settings. Switching it on first shows that loading overwrites a
    // value and does not just leave a default.
    EXPECT_TRUE(other->enableEcho(1));
    ASSERT_TRUE(other->loadParamFromJson(saved));
    EXPECT_EQ(other->getEchoEnable(), 0);
    EXPECT_EQ(other->getWebPlayEnable(), 1);
    EXPECT_EQ(other->getGlobalScreenGroupLayerFrameRate(), 2);

    // A file of another board type loads nothing.
    nlohmann::json foreign = saved;
    foreign["previewBoardInfo"]["boardType"] = 192;
    // Differs from the loaded value 1, so a refusal that came after part of the file was applied
    // would show below.
    foreign["previewBoardInfo"]["webPlayEnable"] = 0;
    EXPECT_FALSE(other->loadParamFromJson(foreign));
    EXPECT_EQ(other->getWebPlayEnable(), 1);
}
