// The IP cards' reports: how the frames of one report are joined, what each kind stores and
// counts, and what a decode-status report does to the camera list, the screens' camera layers,
// the hosts and the FPGAs.
#include "module/og/fade/CFadeProcess.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/layer/COutputGroupIPC.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/upload/CIpcListUploads.h"
#include "tests/module/subBoard/input/IPx2/IpcKit.h"
#include "tests/support/CapturedPushes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ipckit;
using P = CIpBoardInfoProcessor;

constexpr tagSBoardKey kCardA{4097, 0x24};
constexpr tagSBoardKey kCardB{4099, 0x24};

Bytes values(const std::vector<uint32_t>& list)
{
    Bytes bytes;
    for (uint32_t v : list) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    return bytes;
}

class IpCardReportsTest : public IpcTest {
protected:
    static std::set<uint32_t> searched()
    {
        std::set<uint32_t> set;
        store().GetIpBoardSearchOnvifFilterInfo(set);
        return set;
    }
    static unsigned searchReports() { return (store().GetDetectIpBoardSearchInfoCnt() >> 8) & 0xFF; }
    static unsigned verifyReports() { return (store().GetDetectIpBoardVerifyInfoCnt() >> 8) & 0xFF; }
    static uint16_t slotOf(uint16_t id)
    {
        tagSVibIpcInfo camera;
        cameras().GetVibIpcListByIpcID(id, camera);
        return camera.slot;
    }
    static std::vector<SOGLayerInfoData> layersOf(const std::shared_ptr<COutputGroup>& s)
    {
        return s->getLayer()->GetOGLayersInfo();
    }
};

}  // namespace

// Joining: items run across frames; the count decides how many are taken; a first frame too short
// for the head drops the whole report.
TEST_F(IpCardReportsTest, JoiningTable)
{
    struct Case {
        const char* name;
        uint16_t count;
        std::vector<uint32_t> items;
        std::vector<std::size_t> sizes;  // payload sizes of the frames but the last
        bool taken;
        std::set<uint32_t> stored;
    };
    const std::vector<Case> cases{
        {"one frame", 3, {11, 12, 13}, {}, true, {11, 12, 13}},
        {"an item across two frames", 3, {11, 12, 13}, {8 + 6}, true, {11, 12, 13}},
        {"three frames, items split twice", 3, {11, 12, 13}, {8 + 3, 5}, true, {11, 12, 13}},
        {"a first frame of 7 bytes drops the report", 2, {11, 12}, {7}, false, {}},
        {"count 0 stores an empty result", 0, {}, {}, true, {}},
        {"a short count ignores the surplus", 2, {11, 12, 13}, {}, true, {11, 12}},
        {"a long count keeps the complete items", 5, {11, 12}, {}, true, {11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        store().SetIpBoardSearchOnvifInfo(kCardB, {99});
        store().FilterIpBoardSearchOnvifInfo();
        P::processIpBoardSearchOnvifInfo(report(kCardA, P::kReportSearchOnvif, c.count, values(c.items), c.sizes));
        std::set<uint32_t> expected = c.stored;
        expected.insert(99);
        EXPECT_EQ(searched(), expected);
        EXPECT_EQ(searchReports(), c.taken ? 1u : 0u);
    }
}

TEST_F(IpCardReportsTest, AStatusReportOfThreeCamerasAcrossTwoFramesGivesThreeRecords)
{
    listCameras({1, 2, 3});
    const Bytes items = join({ipcItem(1, 0, 1), ipcItem(2, 3, 0), ipcItem(3, 0, 1, 704, 576)});
    EXPECT_TRUE(P::processIpBoardIpcInfo(report(kCardA, P::kReportIpcInfo, 3, items, {8 + 34})));
    tagSIpBoardIPCInfos stored;
    ASSERT_TRUE(store().GetIpBoardIPCInfoByBoardKey(kCardA, stored));
    const tagSIpBoardIPCInfos expected{{4097, 0x24, 1, 0, {}, 1, 1920, 1080},
                                       {4097, 0x24, 2, 3, {}, 0, 1920, 1080},
                                       {4097, 0x24, 3, 0, {}, 1, 704, 576}};
    EXPECT_EQ(stored, expected);
    // A report dropped for its short head is no report.
    EXPECT_FALSE(P::processIpBoardIpcInfo(report(kCardB, P::kReportIpcInfo, 1, ipcItem(1, 0, 1), {7})));
    EXPECT_FALSE(store().GetIpBoardIPCInfoByBoardKey(kCardB, stored));
}

// Search and verification reports: each card's report replaces its previous one, the merged view
// follows, and each report counts once.
TEST_F(IpCardReportsTest, SearchAndVerificationReportsAreStoredMergedAndCounted)
{
    P::processIpBoardSearchOnvifInfo(report(kCardA, P::kReportSearchOnvif, 2, values({0xB, 0xA})));
    P::processIpBoardSearchOnvifInfo(report(kCardB, P::kReportSearchOnvif, 2, values({0xA, 0xC})));
    EXPECT_EQ(searched(), (std::set<uint32_t>{0xA, 0xB, 0xC}));
    EXPECT_EQ(searchReports(), 2u);
    P::processIpBoardSearchOnvifInfo(report(kCardA, P::kReportSearchOnvif, 1, values({0xD})));
    EXPECT_EQ(searched(), (std::set<uint32_t>{0xA, 0xC, 0xD}));

    P::processIpBoardOnvifVerifyInfo(
        report(kCardA, P::kReportOnvifVerify, 2, join({ipcItem(7, 2, 0), ipcItem(8, 0, 0)})));
    P::processIpBoardOnvifVerifyInfo(report(kCardB, P::kReportOnvifVerify, 1, ipcItem(7, 0, 1)));
    tagSIpBoardEachIPCInfo seven;
    ASSERT_TRUE(store().GetIpBoardOnvifVerifyFilterInfoById(7, seven));
    EXPECT_EQ(seven, (tagSIpBoardEachIPCInfo{4099, 0x24, 7, 0, {}, 1, 1920, 1080}));
    tagSIpBoardEachIPCInfo eight;
    ASSERT_TRUE(store().GetIpBoardOnvifVerifyFilterInfoById(8, eight));
    EXPECT_EQ(eight.slot, 4097);
    EXPECT_EQ(verifyReports(), 2u);
    EXPECT_EQ(searchReports(), 3u);
}

// A status report: the decoding card becomes the camera's slot; the layers of the camera get their
// decode bit and the hosts each changed screen's layers; a change binds the layers to the card and
// sends layers, gamut and camera windows for the screens that are not fading.
TEST_F(IpCardReportsTest, AStatusReportBindsTheCameraLayersAndTellsHostsAndFpgas)
{
    ASSERT_NE(putInService<CInputBoardIPx2Simulator>(kCardA.slot, EBoard_IPx2In, BoardSet_Input), nullptr);
    listCameras({5, 6});
    auto one = screen(1);
    auto two = screen(2);
    setLayers(*one->getLayer(), {cameraLayer(5), cameraLayer(5), cameraLayer(6)});
    setLayers(*two->getLayer(), {cameraLayer(5)});
    CFadeProcess::setWorking(SScreenGroupId(2), true);

    CapturedPushes pushes;
    SentParams sent;
    // Camera 6 failed on this card, but the card still is the one that decodes it.
    EXPECT_TRUE(
        P::processIpBoardIpcInfo(report(kCardA, P::kReportIpcInfo, 2, join({ipcItem(5, 0, 1), ipcItem(6, 2, 1)}))));
    CFadeProcess::setWorking(SScreenGroupId(2), false);

    EXPECT_EQ(slotOf(5), kCardA.slot);
    EXPECT_EQ(slotOf(6), kCardA.slot);
    const auto layers = layersOf(one);
    ASSERT_EQ(layers.size(), 3u);
    for (std::size_t i : {0, 1}) {
        EXPECT_EQ(layers[i].OGLayerVideo.boardSlot, kCardA.slot) << i;
        EXPECT_EQ(layers[i].OGLayerVideo.boardType, 0x24) << i;
        EXPECT_NE(layers[i].flag & SOGLayerInfoData::kFlagIpcDecodes, 0) << i;
    }
    EXPECT_EQ(layers[2].OGLayerVideo.boardSlot, 0) << "a failed camera is not bound";
    EXPECT_EQ(layers[2].flag & SOGLayerInfoData::kFlagIpcDecodes, 0);
    EXPECT_EQ(layersOf(two)[0].OGLayerVideo.boardSlot, kCardA.slot);

    // Decode bits: one pair per screen, the second layer of camera 5 on screen 1 found set already.
    // Then the binding: 0033 with 0036 at once per changed screen. Last the camera list at once.
    const std::vector<std::vector<std::string>> names{{"CUpload0036"},
                                                      {"CUpload0033"},
                                                      {"CUpload0036"},
                                                      {"CUpload0033"},
                                                      {"CUpload0033", "CUpload0036"},
                                                      {"CUpload0033", "CUpload0036"},
                                                      {"CUpload38b1"}};
    EXPECT_EQ(pushes.names(), names);
    const auto methods = pushes.methods();
    ASSERT_EQ(methods.size(), names.size());
    EXPECT_EQ(methods[0], UploadMethod_Active);
    EXPECT_EQ(methods[4], UploadMethod_Immediately);
    EXPECT_EQ(methods[6], UploadMethod_Immediately);
    auto* list = dynamic_cast<CUpload38b1*>(pushes.objects()[6][0].get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetVibIpcs().ipcs.size(), 2u);
    // Screen 2 was fading: only screen 1 gets the parameters.
    ASSERT_EQ(sent.sends.size(), 1u);
    EXPECT_EQ(sent.sends[0], (SentParams::SSend{{20, 24, 71}, {1}}));

    // The same report again: no change, no layer work, but the camera list is pushed.
    pushes.clear();
    sent.sends.clear();
    EXPECT_TRUE(
        P::processIpBoardIpcInfo(report(kCardA, P::kReportIpcInfo, 2, join({ipcItem(5, 0, 1), ipcItem(6, 2, 1)}))));
    EXPECT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CUpload38b1"}}));
    EXPECT_TRUE(sent.sends.empty());

    // Only a width differs: the layers are bound again and the parameters sent (for both screens).
    sent.sends.clear();
    EXPECT_TRUE(P::processIpBoardIpcInfo(
        report(kCardA, P::kReportIpcInfo, 2, join({ipcItem(5, 0, 1, 1280), ipcItem(6, 2, 1)}))));
    ASSERT_EQ(sent.sends.size(), 1u);
    EXPECT_EQ(sent.sends[0], (SentParams::SSend{{20, 24, 71}, {1, 2}}));
}

TEST_F(IpCardReportsTest, AFailureUnbindsOnlyLayersBoundToTheReportingCard)
{
    ASSERT_NE(putInService<CInputBoardIPx2Simulator>(kCardA.slot, EBoard_IPx2In, BoardSet_Input), nullptr);
    listCameras({5});
    auto one = screen(1);
    auto two = screen(2);
    setLayers(*one->getLayer(), {cameraLayer(5, kCardA.slot)});
    setLayers(*two->getLayer(), {cameraLayer(5, kCardB.slot)});
    SentParams sent;
    EXPECT_TRUE(P::processIpBoardIpcInfo(report(kCardA, P::kReportIpcInfo, 1, ipcItem(5, 2, 1))));
    EXPECT_EQ(layersOf(one)[0].OGLayerVideo.boardSlot, 0);
    EXPECT_EQ(layersOf(one)[0].OGLayerVideo.boardType, 0);
    EXPECT_EQ(layersOf(one)[0].flag & SOGLayerInfoData::kFlagValid, 0);
    EXPECT_EQ(layersOf(two)[0].OGLayerVideo.boardSlot, kCardB.slot) << "bound to another card: kept";
    ASSERT_EQ(sent.sends.size(), 1u);
    EXPECT_EQ(sent.sends[0].screens, (std::vector<int>{1}));
}
