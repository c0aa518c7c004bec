// The camera window layout: which card decodes each camera, and where its window lies in the
// card's picture.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/COutputGroupIPC.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/input/IPx2/CBinPack.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "module/subBoard/IO/input/IPx2/CIpcDeal.h"
#include "module/subBoard/IO/input/IPx2/CIpcHandle.h"
#include "support/CapturedPushes.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/support/ScreenLayers.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace {

using Rect = CIpcDeal::Rect;

// Ids are given from 1 in the order of the list, so a case can name its windows by position. The
// sizes are all that matters on the way in; positions start at 0, 0.
std::map<uint16_t, Rect> sized(const std::vector<std::pair<uint32_t, uint32_t>>& sizes)
{
    std::map<uint16_t, Rect> windows;
    uint16_t id = 1;
    for (const auto& [w, h] : sizes) {
        windows[id++] = Rect{0, 0, w, h};
    }
    return windows;
}

// The layout lists windows in an order of its own, so they are looked up by camera id instead of
// by index.
std::map<uint16_t, Rect> placedById(const CIpcDeal::SLayout& layout)
{
    std::map<uint16_t, Rect> byId;
    for (const auto& placed : layout.windows) {
        byId[placed.ipcId] = placed.window;
    }
    return byId;
}

// The comparisons are strict, so windows that only touch do not overlap: one of width 1920 at x =
// 0 and one starting at x = 1920 share no pixel.
bool overlap(const Rect& a, const Rect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

// The layout's width and height are those of the packed picture before scaling, while the windows
// come back scaled. Nine 1080p windows pack to 5760 x 3240; the ratio 2/3 brings that to 3840 x
// 2160, each window to 1280 x 720, and the ninth to 2 * 1280, 2 * 720. In the D1 case camera 2 is
// placed first because it is the largest, and the picture measures 1920 + 704 by 1080 + 576.
TEST(IpcWindowPackingTest, LayoutCases)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        uint32_t width;
        uint32_t height;
        float ratio;
        std::map<uint16_t, Rect> windows;  // the ones checked
    };
    const std::vector<Case> cases{
        {"four 1080p",
         {{1920, 1080}, {1920, 1080}, {1920, 1080}, {1920, 1080}},
         3840,
         2160,
         1.0F,
         {{1, {0, 0, 1920, 1080}},
          {2, {1920, 0, 1920, 1080}},
          {3, {0, 1080, 1920, 1080}},
          {4, {1920, 1080, 1920, 1080}}}},
        {"nine 1080p scaled",
         std::vector<std::pair<uint32_t, uint32_t>>(9, {1920, 1080}),
         5760,
         3240,
         2.0F / 3.0F,
         {{1, {0, 0, 1280, 720}}, {9, {2560, 1440, 1280, 720}}}},
        {"one 1080p and three D1",
         {{704, 576}, {1920, 1080}, {704, 576}, {704, 576}},
         2624,
         1656,
         1.0F,
         {{2, {0, 0, 1920, 1080}}, {1, {1920, 0, 704, 576}}, {3, {0, 1080, 704, 576}}, {4, {704, 1080, 704, 576}}}},
        {"two equal: lower id first, the other to the right",
         {{1280, 720}, {1280, 720}},
         2560,
         720,
         1.0F,
         {{1, {0, 0, 1280, 720}}, {2, {1280, 0, 1280, 720}}}},
    };
    for (const Case& c : cases) {
        const CIpcDeal::SLayout layout = CIpcDeal::layoutWindows(sized(c.sizes));
        EXPECT_EQ(layout.width, c.width) << c.name;
        EXPECT_EQ(layout.height, c.height) << c.name;
        // The ratio is a quotient of floats, so it is compared with a tolerance.
        EXPECT_FLOAT_EQ(layout.ratio, c.ratio) << c.name;
        const auto byId = placedById(layout);
        for (const auto& [id, window] : c.windows) {
            // A camera missing from the layout makes at() throw, which fails the test as well.
            EXPECT_EQ(byId.at(id), window) << c.name << " camera " << id;
        }
    }
}

TEST(IpcWindowPackingTest, MixedSizesNeverShareAPlace)
{
    // With a full-height right child the last D1 window lands on one of the 720p windows.
    const auto layout = CIpcDeal::layoutWindows(sized({{3840, 2160},
                                                       {3840, 2160},
                                                       {2560, 1440},
                                                       {1920, 1080},
                                                       {1280, 720},
                                                       {1280, 720},
                                                       {1280, 720},
                                                       {1280, 720},
                                                       {704, 576}}));
    ASSERT_EQ(layout.windows.size(), 9u);
    for (std::size_t i = 0; i < layout.windows.size(); ++i) {
        // Starting at i + 1 compares each pair once, 36 pairs for nine windows.
        for (std::size_t j = i + 1; j < layout.windows.size(); ++j) {
            EXPECT_FALSE(overlap(layout.windows[i].window, layout.windows[j].window))
                << layout.windows[i].ipcId << " and " << layout.windows[j].ipcId;
        }
        const Rect& w = layout.windows[i].window;
        // The windows are checked as they come back, so this holds for the scaled picture, right
        // and bottom edges included.
        EXPECT_LE(w.x + w.width, CIpcDeal::kPictureWidth);
        EXPECT_LE(w.y + w.height, CIpcDeal::kPictureHeight);
    }
    std::vector<Rect> none;
    // The 7 is a marker: packing nothing reports failure and must leave the width as it was.
    uint32_t width = 7;
    uint32_t height = 7;
    CBinPack packer;
    EXPECT_FALSE(packer.fit(none, width, height));
    EXPECT_EQ(width, 7u);
}

// Selection works on card indexes and a report callback, so it can be tried here without a device.
// A camera goes to a card that reports it; a card already decoding it comes first, then the load
// decides, and equal loads go to the earlier card.
TEST(IpcBoardSelectionTest, SelectionCases)
{
    using Report = CIpcDeal::SCameraReport;
    struct Case {
        const char* name;
        std::vector<CIpcDeal::SCard> cards;
        std::vector<uint16_t> cameras;
        // report of (card, camera): decoding and size; absent when not listed
        std::map<std::pair<std::size_t, uint16_t>, Report> reports;
        // Indexes into `cards`; nullopt stands for a camera that no card takes.
        std::map<uint16_t, std::optional<std::size_t>> chosen;
    };
    const CIpcDeal::SCard a{{4097, EBoard_IPx2In}, false};
    const CIpcDeal::SCard b{{4099, EBoard_IPx2In}, false};
    // The second member marks joint mode; such a card is passed over even when it already decodes
    // the camera.
    const CIpcDeal::SCard joints{{4098, EBoard_IPx2In}, true};
    std::map<std::pair<std::size_t, uint16_t>, Report> eightUhd;
    std::vector<uint16_t> nine;
    for (uint16_t id = 1; id <= 9; ++id) {
        // All nine cameras are reported, in spite of the map's name, so the ninth is left out
        // because the card is full and not because its report is absent.
        eightUhd[{0, id}] = Report{true, 3840, 2160};
        nine.push_back(id);
    }
    const std::vector<Case> cases{
        {"equal loads: the first card",
         {a, b},
         {5},
         {{{0, 5}, {false, 1920, 1080}}, {{1, 5}, {false, 1920, 1080}}},
         {{5, 0}}},
        {"the decoding card first",
         {a, b},
         {5},
         {{{0, 5}, {false, 1920, 1080}}, {{1, 5}, {true, 1920, 1080}}},
         {{5, 1}}},
        {"a card in joint mode takes nothing",
         {joints, a},
         {5},
         {{{0, 5}, {true, 704, 576}}, {{1, 5}, {false, 704, 576}}},
         {{5, 1}}},
        {"no report: unplaced", {a}, {5}, {}, {{5, std::nullopt}}},
        {"eight UHD fill a card, the ninth stays out", {a}, nine, eightUhd, {{1, 0}, {8, 0}, {9, std::nullopt}}},
        {"two loads spread",
         {a, b},
         {1, 2},
         {{{0, 1}, {false, 3840, 2160}},
          {{1, 1}, {false, 3840, 2160}},
          {{0, 2}, {false, 3840, 2160}},
          {{1, 2}, {false, 3840, 2160}}},
         {{1, 0}, {2, 1}}},
    };
    for (const Case& c : cases) {
        // The callback answers nullopt for a pair that is not in the table, which is how a card
        // says it does not know the camera. In the last case both cards tie for camera 1 and the
        // first one takes it; that card now carries a load, so camera 2 goes to the second.
        const auto result = CIpcDeal::selectCards(c.cards, c.cameras, [&](std::size_t card, uint16_t id) {
            const auto found = c.reports.find({card, id});
            return found != c.reports.end() ? std::optional<Report>(found->second) : std::nullopt;
        });
        for (const auto& [id, card] : c.chosen) {
            const auto& got = result.at(id);
            // Must hold before `got` is read: for an unplaced camera there is no card to compare.
            ASSERT_EQ(got.has_value(), card.has_value()) << c.name << " camera " << id;
            if (card) {
                EXPECT_EQ(got->card, *card) << c.name << " camera " << id;
            }
        }
    }
    // A size of 0 counts as 704 x 576.
    const auto result = CIpcDeal::selectCards({a}, {3}, [](std::size_t, uint16_t) {
        return std::optional<Report>(Report{true, 0, 1080});
    });
    EXPECT_EQ(result.at(3)->width, 704);
    EXPECT_EQ(result.at(3)->height, 576);
}

// Fixture for the layout on real screens and cards. The camera list and the card reports belong to
// the shared device, so they are emptied before the base class tears down.
class IpcWindowLayoutTest : public inputkit::InputCardTest {
protected:
    void TearDown() override
    {
        hub()->getBasicData()->getIpcListData().ClearVibIpcList();
        hub()->getIpcBoardData().ClearIpBoardIpcInfo();
        InputCardTest::TearDown();
    }
    static CDeviceSimulatorHelper* hub() { return device()->getDeviceSimulatorHelper(); }
    static SOGLayerInfoData cameraLayer(uint16_t ipcId)
    {
        SOGLayerInfoData layer = layerOn(0, 0, 0);
        layer.OGLayerVideo.sourceType = 1;
        layer.OGLayerVideo.ipcId = ipcId;
        return layer;
    }
};

// Camera 7 is on both screens, 8 and 9 only on the right one. The card reports 7 as decoding at
// 1920 x 1080 and 8 with no size; camera 9 is neither listed nor reported, so it can get no card.
TEST_F(IpcWindowLayoutTest, ACameraOnTwoScreensGetsOneCardAndTheSameWindowInBoth)
{
    auto* card = putInService<CInputBoardIPx2Simulator>(4097, EBoard_IPx2In, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    CIpcListData& cameras = hub()->getBasicData()->getIpcListData();
    for (uint16_t id : {7, 8}) {
        cameras.AddVibIpc(tagSVibIpcInfo{id, "", 0, 0, 0, "rtsp://127.0.0.1/c", 0});
    }
    hub()->getIpcBoardData().SetIpBoardIPCInfo(
        {4097, EBoard_IPx2In}, {{4097, 0x24, 7, 0, {}, 1, 1920, 1080}, {4097, 0x24, 8, 0, {}, 0, 0, 0}});
    auto left = std::make_shared<COutputGroup>(SScreenGroupId(1));
    auto right = std::make_shared<COutputGroup>(SScreenGroupId(2));
    setLayers(*left->getLayer(), {cameraLayer(7)});
    setLayers(*right->getLayer(), {cameraLayer(7), cameraLayer(8), cameraLayer(9)});

    CapturedPushes pushes;
    CIpcHandle handle(hub());
    CIpcDeal& deal = *handle.getIpcRealTimeDeal();
    // The card choice comes before the layout, because a window is placed within the picture of
    // the card chosen for its camera. Both steps get both screens together, which lets a shared
    // camera have one card and one window.
    deal.CalIPCBoardSel({left, right});
    deal.CalIPCLayerLayout({left, right});

    SOGIPCLayerRect inLeft;
    SOGIPCLayerRect inRight;
    ASSERT_TRUE(left->getLayer()->getIpc()->GetOGIPCLayerLayoutInfo(7, inLeft));
    ASSERT_TRUE(right->getLayer()->getIpc()->GetOGIPCLayerLayoutInfo(7, inRight));
    EXPECT_EQ(inLeft, (SOGIPCLayerRect{0, 0, 1920, 1080}));
    EXPECT_EQ(inRight, inLeft);
    SOGIPCLayerRect d1;
    ASSERT_TRUE(right->getLayer()->getIpc()->GetOGIPCLayerLayoutInfo(8, d1));
    // The size reported as 0 x 0 became 704 x 576, and the window starts where the 1920 wide one
    // of camera 7 ends.
    EXPECT_EQ(d1, (SOGIPCLayerRect{1920, 0, 704, 576}));
    tagSVideoPortIdx port;
    ASSERT_TRUE(right->getLayer()->getIpc()->GetOGIPCLayerVideoPortInfo(8, port));
    EXPECT_EQ(port, (tagSVideoPortIdx{4097, EBoard_IPx2In, 0, 32, 0}));
    tagSVibIpcInfo stored;
    cameras.GetVibIpcListByIpcID(7, stored);
    // The choice is also written back to the camera list, as the slot of the card.
    EXPECT_EQ(stored.slot, 4097);

    // Camera 9 has no card: its layer carries the no-card bit.
    const auto layers = right->getLayer()->GetOGLayersInfo();
    // The layers keep the order they were set in, so index 2 is camera 9 and index 0 is camera 7.
    // The bit is set for the layer without a card and clear for the one that has it.
    EXPECT_NE(layers[2].flag & SOGLayerInfoData::kFlagIpcMatched, 0);
    EXPECT_EQ(layers[0].flag & SOGLayerInfoData::kFlagIpcMatched, 0);
    bool pushed38b1 = false;
    for (const auto& call : pushes.names()) {
        // Looks for a push call that carries the camera list alone; other pushes may come before
        // or after it.
        pushed38b1 = pushed38b1 || (call.size() == 1 && call[0] == "CUpload38b1");
    }
    EXPECT_TRUE(pushed38b1);

    // Again with nothing moved: no camera list push.
    pushes.clear();
    // The second choice starts from the slots the first one stored and arrives at the same cards.
    // The pushes were cleared just before, so a list push found here would come from this call.
    deal.CalIPCBoardSel({left, right});
    for (const auto& call : pushes.names()) {
        EXPECT_NE(call, std::vector<std::string>{"CUpload38b1"});
    }
}

// The joint, its camera 7 and the card are in place from the start; only the decode mode changes
// between the lookups, so it alone decides whether the card counts.
TEST_F(IpcWindowLayoutTest, JointCardsServeTheirCamerasOnlyInJointMode)
{
    auto* card = putInService<CInputBoardIPx2Simulator>(4098, EBoard_IPx2In, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    tagSVibIpcJointInfo joint;
    joint.id = 3;
    joint.ipcCnt = 1;
    joint.ipcs = {{1, 7, 0, 0, 0, 10, 10}};
    card->getIpcJointListData()->AddVibIpcJoint(joint);
    card->getIpcJointListData()->SetVibIpcJointInfo(3, joint);
    CIpcHandle handle(hub());
    EXPECT_TRUE(handle.getInputBoardsByIpc(7).empty());
    card->SetIpcDecodeMode(1);
    EXPECT_EQ(handle.getInputBoardsByIpc(7).size(), 1u);
    // kAnyIpc finds the card without naming a camera, whereas camera 8, which is in no joint,
    // still finds none after the switch.
    EXPECT_EQ(handle.getInputBoardsByIpc(CIpcHandle::kAnyIpc).size(), 1u);
    EXPECT_TRUE(handle.getInputBoardsByIpc(8).empty());
}
