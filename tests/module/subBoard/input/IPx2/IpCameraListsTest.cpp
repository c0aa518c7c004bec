// The camera list, the joint configurations of a card and the store of the cards' reports.
#include "module/base/simulator/CIpcListData.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "module/subBoard/IO/input/IPx2/CIpcJointListData.h"
#include "tests/support/LogTap.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <set>
#include <vector>

namespace {

// The name follows from the id, so camera(3) is "cam3", which the rename test relies on. Fields
// not set here keep the defaults of the struct.
tagSVibIpcInfo camera(uint16_t id, std::string url = "rtsp://127.0.0.1/cam")
{
    tagSVibIpcInfo info;
    info.id = id;
    info.name = "cam" + std::to_string(id);
    info.url = std::move(url);
    return info;
}

// The list asks for its number of input slots through a callable. The lambda holds the number by
// value, so it stays valid after this helper has returned.
CIpcListData listOf(int inputSlots)
{
    return CIpcListData([inputSlots] { return inputSlots; });
}

// The tests also use the slot as the board key, so the slot of a merged report tells which card's
// report won. The board type 0x24 matches the type in those keys.
tagSIpBoardEachIPCInfo report(uint16_t slot, uint16_t ipcId, uint8_t result, uint8_t decodeFlag)
{
    tagSIpBoardEachIPCInfo info;
    info.slot = slot;
    info.boardType = 0x24;
    info.ipcId = ipcId;
    info.result = result;
    info.decodeFlag = decodeFlag;
    return info;
}

}  // namespace

TEST(IpCameraListTest, IdsStartAtTwoSkipTakenOnesAndWrapBelowFFFF)
{
    CIpcListData list = listOf(8);
    uint16_t id = 0;
    // AddVibIpcID only hands out an id. The camera must be added under it before the next request,
    // or the id does not count as taken.
    for (uint16_t expected : {2, 3, 4}) {
        ASSERT_TRUE(list.AddVibIpcID(id));
        EXPECT_EQ(id, expected);
        list.AddVibIpc(camera(id));
    }
    // A clear of a non-empty list starts the ids again.
    EXPECT_TRUE(list.ClearVibIpcList());
    ASSERT_TRUE(list.AddVibIpcID(id));
    EXPECT_EQ(id, 2);

    // Deleting does not lower the last id; taken ids are skipped.
    list.ClearVibIpcList();
    // These cameras go in with ids chosen here rather than handed out, so the last id is set by
    // hand below to match.
    for (uint16_t i = 2; i <= 9; ++i) {
        list.AddVibIpc(camera(i));
    }
    // With 9 as the last id and camera 5 deleted, the next id is 10: the search goes on from the
    // last id and does not return to fill the gap.
    list.SetVibIpcLastID(9);
    EXPECT_TRUE(list.DeleteVibIpc(5));
    ASSERT_TRUE(list.AddVibIpcID(id));
    EXPECT_EQ(id, 10);
    // After 0xFFFE comes 1, not 0xFFFF and not 0. Id 1 is free here because the cameras were added
    // from 2 upwards.
    list.SetVibIpcLastID(0xFFFE);
    ASSERT_TRUE(list.AddVibIpcID(id));
    EXPECT_EQ(id, 1);
    // 0xFFFE itself is still a valid id; only the step after it wraps.
    list.SetVibIpcLastID(0xFFFD);
    ASSERT_TRUE(list.AddVibIpcID(id));
    EXPECT_EQ(id, 0xFFFE);
}

TEST(IpCameraListTest, EveryIdTakenFailsWithTheLog)
{
    // 0xFFFE cameras need a list allowed to hold them.
    CIpcListData list = listOf(1024);
    for (uint32_t i = 1; i <= 0xFFFE; ++i) {
        ASSERT_TRUE(list.AddVibIpc(camera(static_cast<uint16_t>(i), "")));
    }
    // The capture starts after the list is filled, so the text searched below comes from the
    // failing request alone.
    LogTap::Capture capture;
    uint16_t id = 0;
    EXPECT_FALSE(list.AddVibIpcID(id));
    EXPECT_NE(capture.text("%+", spdlog::level::info).find("Find IPC ID error!"), std::string::npos);
}

TEST(IpCameraListTest, SixtyFourCamerasPerInputSlotAndAddsKeepNoSlot)
{
    CIpcListData list = listOf(8);
    EXPECT_EQ(list.capacity(), 512u);
    for (uint16_t i = 1; i <= 512; ++i) {
        tagSVibIpcInfo info = camera(i);
        // The slot is set on purpose to show that an add drops it: camera 1 reads back with slot
        // 0. A slot is assigned through SetVibIpcSlot.
        info.slot = 7;
        ASSERT_TRUE(list.AddVibIpc(info)) << i;
    }
    // 8 slots times 64 is 512, so camera 513 is refused and the size checked below stays at 512.
    EXPECT_FALSE(list.AddVibIpc(camera(513)));
    tagSVibIpcInfo stored;
    ASSERT_TRUE(list.GetVibIpcListByIpcID(1, stored));
    EXPECT_EQ(stored.slot, 0);
    EXPECT_EQ(list.GetVibIpcVector().size(), 512u);
}

TEST(IpCameraListTest, SettersReportOnlyRealChanges)
{
    CIpcListData list = listOf(1);
    // Clearing an empty list changes nothing and therefore reports false.
    EXPECT_FALSE(list.ClearVibIpcList());
    list.AddVibIpc(camera(3));
    tagSVibIpcInfo renamed = camera(3);
    renamed.name = "other";
    // Name alone is not part of the info.
    EXPECT_FALSE(list.SetVibIpcInfo(3, renamed));
    tagSVibIpcInfo stored;
    list.GetVibIpcListByIpcID(3, stored);
    EXPECT_EQ(stored.name, "cam3");
    // A changed brand makes the same call succeed, yet the stored name stays "cam3": the info
    // setter leaves the name alone even when it writes the other fields. Only SetVibIpcName
    // changes it.
    renamed.brand = 4;
    EXPECT_TRUE(list.SetVibIpcInfo(3, renamed));
    list.GetVibIpcListByIpcID(3, stored);
    EXPECT_EQ(stored.brand, 4);
    EXPECT_EQ(stored.name, "cam3");
    EXPECT_TRUE(list.SetVibIpcName(3, renamed));
    EXPECT_FALSE(list.SetVibIpcName(3, renamed));
    EXPECT_TRUE(list.SetVibIpcSlot(3, 4096));
    EXPECT_FALSE(list.SetVibIpcSlot(3, 4096));
    // An unknown id gives false just like an unchanged value, so a caller cannot tell the two
    // apart from the result.
    EXPECT_FALSE(list.SetVibIpcSlot(9, 4096));
    EXPECT_FALSE(list.DeleteVibIpc(9));
}

TEST(IpJointListTest, NamesInUseAndCameraRemoval)
{
    CIpcJointListData joints;
    uint16_t id = 0;
    ASSERT_TRUE(joints.AddVibIpcJointID(id));
    EXPECT_EQ(id, 2);
    tagSVibIpcJointInfo joint;
    joint.id = id;
    joint.name = "wall";
    joint.ipcCnt = 3;
    // Camera 3 appears twice, in the first and last entry, so that removing it has to drop more
    // than one entry.
    joint.ipcs = {{1, 3, 0, 0, 0, 960, 540}, {2, 5, 0, 960, 0, 960, 540}, {3, 3, 0, 0, 540, 960, 540}};
    joints.AddVibIpcJoint(joint);
    // Adding the joint does not count as setting its info: the first set with the same data still
    // reports a change, and only the repeat reports none.
    EXPECT_TRUE(joints.SetVibIpcJointInfo(id, joint));
    EXPECT_FALSE(joints.SetVibIpcJointInfo(id, joint));
    EXPECT_FALSE(joints.SetVibIpcJointName(id, ""));
    EXPECT_FALSE(joints.SetVibIpcJointName(id, "wall"));
    // Loading puts the joint in use. It reports false for the joint already in use and for an
    // unknown id.
    EXPECT_TRUE(joints.LoadVibIpcJoint(id));
    EXPECT_FALSE(joints.LoadVibIpcJoint(id));
    EXPECT_FALSE(joints.LoadVibIpcJoint(77));
    EXPECT_TRUE(joints.FindIpcJointInUse(5));

    // Both entries of camera 3 go, ipcCnt falls from 3 to 1 with them, and the joint stays in use
    // with camera 5 alone. A second removal finds nothing and reports false.
    EXPECT_TRUE(joints.ModifyVideoInputBoardIpcJoint(3));
    tagSVibIpcJointInfo left;
    ASSERT_TRUE(joints.GetVibIpcJointInfoByID(id, left));
    ASSERT_EQ(left.ipcs.size(), 1u);
    EXPECT_EQ(left.ipcs[0].ipcId, 5);
    EXPECT_EQ(left.ipcCnt, 1);
    EXPECT_TRUE(joints.IsVibIpcJointCurrentIDInUse(id));
    EXPECT_FALSE(joints.ModifyVideoInputBoardIpcJoint(3));

    EXPECT_TRUE(joints.DeleteVibIpcJoint(id));
    // The 99 shows that the getter really writes its result: deleting the joint in use resets the
    // id in use to 0.
    uint16_t inUse = 99;
    joints.GetVibIpcJointCurrentIDInUse(inUse);
    EXPECT_EQ(inUse, 0);
    tagSVibIpcJointInfo none;
    EXPECT_FALSE(joints.GetVibCurrentIpcJointInfoInUse(none));
}

TEST(IpJointListTest, EntriesAreComparedOnlyWhereBothHaveThem)
{
    CIpcJointListData joints;
    tagSVibIpcJointInfo joint;
    joint.id = 4;
    joint.ipcCnt = 3;  // as a file may say, with one entry only
    joint.ipcs = {{1, 7, 0, 0, 0, 10, 10}};
    joints.AddVibIpcJoint(joint);
    joints.SetVibIpcJointInfo(4, joint);
    tagSVibIpcJointInfo moved = joint;
    // The stored joint has one entry and this one has two, so only the first pair is compared. Its
    // x goes from 0 to 5, which is a change; the second entry is not appended, and the stored size
    // stays 1.
    moved.ipcs = {{1, 7, 0, 5, 0, 10, 10}, {2, 8, 0, 0, 0, 10, 10}};
    EXPECT_TRUE(joints.SetVibIpcJointInfo(4, moved));
    tagSVibIpcJointInfo stored;
    joints.GetVibIpcJointInfoByID(4, stored);
    ASSERT_EQ(stored.ipcs.size(), 1u);
    EXPECT_EQ(stored.ipcs[0].x, 5u);
}

TEST(IpBoardDataTest, StatusMergePrefersTheDecodingCardThenTheLowerKey)
{
    struct Case {
        const char* name;
        std::vector<tagSIpBoardEachIPCInfo> reports;
        uint16_t winner;
    };
    // In the last case the card at slot 2 wins although its result is 3 and the other card's is 0:
    // the status merge looks at the decode flag, not at the result.
    const std::vector<Case> cases{
        {"later card decodes", {report(2, 7, 0, 0), report(5, 7, 0, 1)}, 5},
        {"first card decodes", {report(2, 7, 0, 1), report(5, 7, 0, 1)}, 2},
        {"neither decodes", {report(2, 7, 3, 0), report(5, 7, 0, 0)}, 2},
    };
    for (const Case& c : cases) {
        CIpcBoardData data;
        for (const auto& r : c.reports) {
            data.SetIpBoardIPCInfo(tagSBoardKey{r.slot, 0x24}, {r});
        }
        // Lookups read the merged view, which is built only by this call, so it must follow the
        // last report.
        data.FilterIpBoardIPCInfo();
        tagSIpBoardEachIPCInfo merged;
        ASSERT_TRUE(data.GetIpBoardIPCFilterInfoById(7, merged)) << c.name;
        EXPECT_EQ(merged.slot, c.winner) << c.name;
    }
}

TEST(IpBoardDataTest, VerifyMergeRanksSuccessWithFlagThenSuccessThenFailure)
{
    struct Case {
        const char* name;
        std::vector<tagSIpBoardEachIPCInfo> reports;
        uint16_t winner;
    };
    // Here the result counts first and 0 is success. A decode flag on a failed report earns
    // nothing: result 5 with flag 1 loses to result 0 with flag 0. Between equals the lower slot
    // wins.
    const std::vector<Case> cases{
        {"failure, success, success decoding", {report(2, 7, 1, 0), report(3, 7, 0, 0), report(4, 7, 0, 1)}, 4},
        {"two successes decoding", {report(2, 7, 0, 1), report(3, 7, 0, 1)}, 2},
        {"success beats a later failure", {report(2, 7, 0, 0), report(3, 7, 5, 1)}, 2},
        {"failure then success", {report(2, 7, 9, 1), report(3, 7, 0, 0)}, 3},
    };
    for (const Case& c : cases) {
        CIpcBoardData data;
        for (const auto& r : c.reports) {
            data.SetIpBoardOnvifVerifyInfo(tagSBoardKey{r.slot, 0x24}, {r});
        }
        data.FilterIpBoardOnvifVerifyInfo();
        tagSIpBoardEachIPCInfo merged;
        ASSERT_TRUE(data.GetIpBoardOnvifVerifyFilterInfoById(7, merged)) << c.name;
        EXPECT_EQ(merged.slot, c.winner) << c.name;
    }
}

TEST(IpBoardDataTest, SearchMergeIsTheOrderedUnionAndStatusChangesAreNoticed)
{
    CIpcBoardData data;
    // The higher slot reports first and both cards found 10, so the union must neither depend on
    // the order of the reports nor hold a value twice.
    data.SetIpBoardSearchOnvifInfo({3, 0x24}, {30, 10});
    data.SetIpBoardSearchOnvifInfo({2, 0x24}, {20, 10});
    data.FilterIpBoardSearchOnvifInfo();
    std::set<uint32_t> values;
    data.GetIpBoardSearchOnvifFilterInfo(values);
    EXPECT_EQ(values, (std::set<uint32_t>{10, 20, 30}));

    // An empty first report is no change; the same report twice neither.
    EXPECT_FALSE(data.SetIpBoardIPCInfo({2, 0x24}, {}));
    EXPECT_TRUE(data.SetIpBoardIPCInfo({2, 0x24}, {report(2, 7, 0, 1)}));
    EXPECT_FALSE(data.SetIpBoardIPCInfo({2, 0x24}, {report(2, 7, 0, 1)}));
    data.FilterIpBoardIPCInfo();
    data.ClearIpBoardIpcInfoVector({2, 0x24});
    tagSIpBoardEachIPCInfo merged;
    // The merged view waits for the next filter.
    EXPECT_TRUE(data.GetIpBoardIPCFilterInfoById(7, merged));
    data.FilterIpBoardIPCInfo();
    EXPECT_FALSE(data.GetIpBoardIPCFilterInfoById(7, merged));

    // The counts read back packed into one number, a byte each: the received count 1 is the middle
    // byte, and the 3 appears in both the high and the low byte.
    data.SetDetectIpBoardVerifyInfoCnt(DetectIdx_All, 3);
    data.SetDetectIpBoardVerifyInfoCnt(DetectIdx_Received, 1);
    EXPECT_EQ(data.GetDetectIpBoardVerifyInfoCnt(), 0x030103u);
    CIpcListData list([] { return 1; });
    list.AddVibIpc(tagSVibIpcInfo{5, "n", 0, 0, 0, "rtsp://127.0.0.1/a", 0});
    // Starting a verification fills the verification list from the given cameras and sets the
    // packed counts back to 0. After the release the getter returns null, so callers have to check
    // it.
    EXPECT_TRUE(data.InitOnvifVerifyEnv(list));
    EXPECT_EQ(data.GetDetectIpBoardVerifyInfoCnt(), 0u);
    ASSERT_NE(data.getVerifyIpcList(), nullptr);
    EXPECT_EQ(data.getVerifyIpcList()->GetVibIpcVector().size(), 1u);
    data.ReleaseOnvifVerifyEnv();
    EXPECT_EQ(data.getVerifyIpcList(), nullptr);
}
