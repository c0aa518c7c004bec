// The IP-camera layout of a screen: the per-camera table the layout calculation fills, which
// layers (and so which screens) show a camera, and the matched and decoding bits of its layers.
#include "module/og/layer/COutputGroupIPC.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "tests/support/BoardTestKit.h"
#include "tests/support/ScreenFeatureKit.h"
#include "tests/support/ScreenLayers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// cameraLayer() and ipCard() share this slot, so a layer built here refers to the simulated card
// as soon as a test puts that card in service. Tests that don't call ipCard() run with the slot
// empty.
constexpr uint16_t kIpSlot = 0x1003;
// A layer of source type 1 names its camera directly in ipcId. Type 2 names a joint in
// ipcConfigId, and the card in the layer's slot decides which cameras that joint holds.
constexpr uint8_t kSingle = 1;
constexpr uint8_t kJoint = 2;

SOGLayerInfoData cameraLayer(uint8_t sourceType, uint16_t ipcId, uint16_t jointId = 0)
{
    SOGLayerInfoData layer = layerOn(kIpSlot, EBoard_IPx2In, 0);
    layer.OGLayerVideo.sourceType = sourceType;
    layer.OGLayerVideo.ipcId = ipcId;
    layer.OGLayerVideo.ipcConfigId = jointId;
    return layer;
}

tagSVideoPortIdx portOn(uint16_t slot, uint8_t boardType, uint8_t videoIdx = 0)
{
    tagSVideoPortIdx port;
    port.slot = slot;
    port.boardType = boardType;
    port.videoIdx = videoIdx;
    return port;
}

// Keeps the order of the headers, so comparing the result with a list checks the sorting as well
// as the content.
std::vector<uint16_t> idsOf(const std::vector<tagSOGIPCLayerLayoutHeader>& headers)
{
    std::vector<uint16_t> ids;
    for (const auto& header : headers) {
        ids.push_back(header.ipcId);
    }
    return ids;
}

class IpcLayoutTest : public boardkit::BoardModelTest {
protected:
    // An available IP card whose joint 3 holds cameras 7 and 8.
    CInputBoardIPx2Simulator* ipCard(uint8_t decodeMode)
    {
        // A failed set-up comes back as nullptr. The helper can't stop the test itself, so callers
        // assert on the result before using it.
        auto* card = putInService<CInputBoardIPx2Simulator>(kIpSlot, EBoard_IPx2In, BoardSet_Input);
        if (card != nullptr) {
            card->setIpcDecodeModeForTesting(decodeMode);
            tagSVibIpcJointInfo joint;
            joint.id = 3;
            joint.totalWidth = 1920;
            joint.totalHeight = 1080;
            joint.ipcCnt = 2;
            // The two cameras stand side by side and fill the 1920x1080 joint: camera 7 takes the
            // left 960 columns, camera 8 starts at x 960.
            joint.ipcs = {{1, 7, 0, 0, 0, 960, 1080}, {2, 8, 0, 960, 0, 960, 1080}};
            CIpcJointListData* joints = card->getIpcJointListData();
            joints->AddVibIpcJoint(joint);
            joints->SetVibIpcJointInfo(3, joint);
            // Loading comes last, once the joint is in the list with its cameras. It makes joint 3
            // the one in use, which the last test expects to find in its layer.
            joints->LoadVibIpcJoint(3);
        }
        return card;
    }
    // Counts matching layers rather than screens, because getOutputGroups() returns the same
    // screen once for each layer that matches.
    std::size_t showing(uint16_t ipcId) const { return ipc.getOutputGroups(ipcId).size(); }

    // Has to be declared before the two references below: members are initialized in declaration
    // order, and both references are reached through this pointer. It also keeps alive the objects
    // they refer to.
    std::shared_ptr<COutputGroup> screen = std::make_shared<COutputGroup>(SScreenGroupId(2));
    COutputGroupLayer& layers = *screen->getLayer();
    COutputGroupIPC& ipc = *layers.getIpc();
};

}  // namespace

TEST_F(IpcLayoutTest, EntriesAreMadeByEitherSetterAndReadersLeaveMissingOnesAlone)
{
    // The outputs start with recognizable non-zero values, so a reader that zeroed them on failure
    // would be noticed, not just one that returned the wrong result.
    SOGIPCLayerRect rect{9, 9, 9, 9};
    tagSVibVideoClip clip{1, 2, 3, 4, 5};
    tagSVideoPortIdx port = portOn(1, 2, 3);
    EXPECT_FALSE(ipc.GetOGIPCLayerLayoutInfo(7, rect));
    EXPECT_FALSE(ipc.GetOGIPCLayerLayoutInfo(7, clip));
    EXPECT_FALSE(ipc.GetOGIPCLayerVideoPortInfo(7, port));
    EXPECT_EQ(rect, (SOGIPCLayerRect{9, 9, 9, 9}));
    EXPECT_EQ(clip, (tagSVibVideoClip{1, 2, 3, 4, 5}));
    EXPECT_EQ(port, portOn(1, 2, 3));

    // The board selection alone makes an entry with a zero rectangle.
    const tagSVibVideoClip chosen{1, 0, 0, 960, 540};
    EXPECT_TRUE(ipc.SetOGIPCLayerBoardSelInfo(7, portOn(kIpSlot, EBoard_IPx2In, 1), chosen));
    EXPECT_TRUE(ipc.GetOGIPCLayerLayoutInfo(7, rect));
    EXPECT_EQ(rect, (SOGIPCLayerRect{0, 0, 0, 0}));
    EXPECT_TRUE(ipc.GetOGIPCLayerLayoutInfo(7, clip));
    EXPECT_EQ(clip, chosen);
    EXPECT_TRUE(ipc.GetOGIPCLayerVideoPortInfo(7, port));
    EXPECT_EQ(port, portOn(kIpSlot, EBoard_IPx2In, 1));

    // The rectangle alone makes an entry too, and keeps what the other setter stored.
    EXPECT_TRUE(ipc.SetOGIPCLayerLayoutInfo(7, {10, 20, 640, 360}));
    EXPECT_TRUE(ipc.SetOGIPCLayerLayoutInfo(9, {1, 2, 3, 4}));
    EXPECT_TRUE(ipc.GetOGIPCLayerLayoutInfo(7, rect));
    EXPECT_EQ(rect, (SOGIPCLayerRect{10, 20, 640, 360}));
    EXPECT_TRUE(ipc.GetOGIPCLayerLayoutInfo(7, clip));
    EXPECT_EQ(clip, chosen);
    // Camera 9 has only received a rectangle, so its entry exists but its port still has the
    // default value.
    EXPECT_TRUE(ipc.GetOGIPCLayerVideoPortInfo(9, port));
    EXPECT_EQ(port, tagSVideoPortIdx{});

    // Clearing drops whole entries, whichever setter made them. Camera 7, which had both a board
    // selection and a rectangle, is gone just like camera 9.
    ipc.ClearIPCLayerLayoutInfoTemp();
    EXPECT_FALSE(ipc.GetOGIPCLayerLayoutInfo(7, rect));
    EXPECT_FALSE(ipc.GetOGIPCLayerLayoutInfo(9, rect));
}

TEST_F(IpcLayoutTest, CamerasOfACardAreListedInAscendingIdBySlotAndBoardType)
{
    // The ids go in as 30, 4, 12, 8, so an ascending result can't come from insertion order.
    // Camera 8 shares the slot of 4 and 12 but has another board type, which must keep it out of
    // their list.
    ipc.SetOGIPCLayerBoardSelInfo(30, portOn(0x1004, EBoard_IPx2In), {});
    ipc.SetOGIPCLayerBoardSelInfo(4, portOn(kIpSlot, EBoard_IPx2In), {});
    ipc.SetOGIPCLayerBoardSelInfo(12, portOn(kIpSlot, EBoard_IPx2In), {});
    ipc.SetOGIPCLayerBoardSelInfo(8, portOn(kIpSlot, 0x25), {});

    struct Case {
        tagSBoardKey card;
        std::vector<uint16_t> cameras;
    };
    // Slot 0xFFFF stands for every slot, but the board type still filters: it gives 4, 12 and 30
    // and leaves out 8. A card without cameras yields an empty list and still returns true.
    for (const Case& c : std::vector<Case>{
             {{0xFFFF, EBoard_IPx2In}, {4, 12, 30}},
             {{kIpSlot, EBoard_IPx2In}, {4, 12}},
             {{0x1004, EBoard_IPx2In}, {30}},
             {{kIpSlot, 0x25}, {8}},
             {{0x1005, EBoard_IPx2In}, {}},
         }) {
        std::vector<tagSOGIPCLayerLayoutHeader> listed{{99}};  // emptied first
        EXPECT_TRUE(ipc.GetOGIPCLayerInfo(c.card, listed));
        EXPECT_EQ(idsOf(listed), c.cameras) << "slot " << c.card.slot << " type " << int(c.card.boardType);
    }
}

TEST_F(IpcLayoutTest, AScreenIsListedOncePerLayerThatShowsTheCamera)
{
    // Three of these layers carry ipcId 7, but the last has source type 0, so its id doesn't count
    // and camera 7 is found twice.
    setLayers(layers, {cameraLayer(kSingle, 7), cameraLayer(kSingle, 7), cameraLayer(kSingle, 0), cameraLayer(0, 7)});
    const auto screens = ipc.getOutputGroups(7);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0], screen);
    EXPECT_EQ(screens[1], screen);
    // A layer without a camera (id 0) or of an input port matches only the question for any camera.
    EXPECT_EQ(showing(0), 0u);
    EXPECT_EQ(showing(8), 0u);
    EXPECT_EQ(showing(COutputGroupIPC::kAnyIpc), 3u);

    // With 3D output the FPGAs get the 3D list (each layer for both eyes), and so does the question.
    featurekit::set3D(*screen, 1);
    EXPECT_EQ(showing(8), 0u);
    // The three layers that answered the question for any camera are each counted for two eyes,
    // which gives six.
    EXPECT_EQ(showing(COutputGroupIPC::kAnyIpc), 6u);
}

TEST_F(IpcLayoutTest, AJointLayerShowsTheCamerasOfItsJointOnlyOnACardThatDecodesJoints)
{
    // Both layers have ipcId 0, so a camera can only be found through the joint id. The layers
    // stay the same for the whole test; only the card changes, which shows that the joint is
    // looked up when the question is asked.
    setLayers(layers, {cameraLayer(kJoint, 0, 3), cameraLayer(kJoint, 0, 0)});
    // No IP card: only the question for any camera matches.
    EXPECT_EQ(showing(7), 0u);
    EXPECT_EQ(showing(COutputGroupIPC::kAnyIpc), 2u);

    CInputBoardIPx2Simulator* card = ipCard(CInputBoardIPx2Simulator::kDecodeJoints);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(showing(7), 1u);  // joint 3 holds it; the layer with joint 0 never matches
    EXPECT_EQ(showing(8), 1u);
    EXPECT_EQ(showing(9), 0u);

    // Joint 3 is still loaded on the card, but with joint decoding off its cameras no longer count
    // as shown.
    card->setIpcDecodeModeForTesting(0);
    EXPECT_EQ(showing(7), 0u);
}

TEST_F(IpcLayoutTest, TheMatchedAndDecodingBitsChangeOnlyTheCamerasLayersAndReportAChangeOnce)
{
    setLayers(layers, {cameraLayer(kSingle, 7), cameraLayer(kSingle, 8), cameraLayer(kSingle, 7)});
    // Masks out the other flag bits and reads the layers afresh on each call. The matched bit
    // shows up as 0x10 and the decoding bit as 0x20, so 0x30 means both.
    const auto flags = [&] {
        std::vector<uint8_t> all;
        for (const SOGLayerInfoData& layer : layers.getRawLayers()) {
            all.push_back(layer.flag & (SOGLayerInfoData::kFlagIpcMatched | SOGLayerInfoData::kFlagIpcDecodes));
        }
        return all;
    };
    EXPECT_TRUE(ipc.SetOGIPCLayerMatchIpBoard(7, true));
    EXPECT_FALSE(ipc.SetOGIPCLayerMatchIpBoard(7, true));
    EXPECT_EQ(flags(), (std::vector<uint8_t>{0x10, 0x00, 0x10}));

    EXPECT_TRUE(ipc.SetOGIPCLayerDecodeSuccess(7, true));
    // No layer shows camera 9, so there is nothing to change and the result is false, the same
    // answer as for a repeated value.
    EXPECT_FALSE(ipc.SetOGIPCLayerDecodeSuccess(9, true));
    EXPECT_EQ(flags(), (std::vector<uint8_t>{0x30, 0x00, 0x30}));

    // Only the matched bit is taken away: 0x30 becomes 0x20, and the decoding result survives.
    EXPECT_TRUE(ipc.SetOGIPCLayerMatchIpBoard(7, false));
    EXPECT_FALSE(ipc.SetOGIPCLayerMatchIpBoard(7, false));
    EXPECT_EQ(flags(), (std::vector<uint8_t>{0x20, 0x00, 0x20}));
}

TEST_F(IpcLayoutTest, AfterCameraChangesAJointLayerOnACardThatDecodesJointsTakesTheJointInUse)
{
    constexpr uint8_t kCameraJointVideo = 21;
    // Joint 5 isn't on the card, which holds only joint 3. The layer therefore has to be given
    // another joint rather than keep its own.
    SOGLayerInfoData joint = cameraLayer(kJoint, 0, 5);
    joint.OGLayerVideo.videoType = kCameraJointVideo;
    SOGLayerInfoData other = cameraLayer(kJoint, 0, 5);
    other.OGLayerVideo.boardSlot = 0x1009;  // on no card
    other.OGLayerVideo.videoType = kCameraJointVideo;
    setLayers(layers, {joint, other});

    // The card must be in service before the layers are modified, since the layer's slot is
    // resolved to a card at that point. Of the two layers, the one in slot 0x1009 is dropped and
    // the other is kept.
    ASSERT_NE(ipCard(CInputBoardIPx2Simulator::kDecodeJoints), nullptr);
    layers.ModifyOutputGroupLayerInfo();
    const auto kept = layers.getRawLayers();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].OGLayerVideo.boardSlot, kIpSlot);
    EXPECT_EQ(kept[0].OGLayerVideo.ipcConfigId, 3);  // the card's joint in use
}
