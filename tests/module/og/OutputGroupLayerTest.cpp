// The layers of a screen: ids and z-order, the validity bit that follows the source card, its port
// and clip through plug, pull and video changes, and the two forms of oglayer.json.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CIpcListData.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CVideoPortSelect.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "runtime/message/SelfMessager.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"
#include "tests/support/BoardTestKit.h"
#include "tests/support/ScreenFeatureKit.h"
#include "tests/support/ScreenLayers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// 0x1000 is the 4096 written as boardSlot in the layer file further down.
constexpr uint16_t kSlot = 0x1000;
constexpr uint16_t kPairedSlot = 0x1001;
constexpr uint8_t kHdmi = Board_HDMIx4In;

// Ids in list order, which is the z-order, so comparing them checks the stacking as well as which
// layers exist.
std::vector<uint32_t> idsOf(const COutputGroupLayer& layers)
{
    std::vector<uint32_t> ids;
    for (const auto& entry : layers.getLayers()) {
        ids.push_back(entry.id);
    }
    return ids;
}

// A layer on an HDMI card whose height is half its width: 640 gives 640 x 320. Tests use the width
// to tell layers apart.
SOGLayerInfoData window(uint16_t slot, uint8_t videoIdx, uint32_t width)
{
    SOGLayerInfoData layer = layerOn(slot, kHdmi, videoIdx);
    layer.width = width;
    layer.height = width / 2;
    return layer;
}

class OutputGroupLayerTest : public boardkit::BoardModelTest {
protected:
    // An input card with ports 0 and 1, each offering clip 0 (port 1 also clip 4).
    template <class Card>
    Card* cardWithPorts(uint16_t slot)
    {
        // Null when the card could not be put in service; the tests assert on the result before
        // they use the ports.
        auto* card = putInService<Card>(slot, static_cast<ESubBoardID>(kHdmi), BoardSet_Input);
        if (card == nullptr) {
            return nullptr;
        }
        for (uint8_t idx : {0, 1}) {
            // The `template` keyword is needed because the type of `card` depends on the template
            // parameter.
            auto* port = card->template createPortSimulator<CInputPortSimulator>(EVideoPortType{17}, SAllChipIdx(0),
                                                                                 SFpgaChipPort(idx), card);
            port->setPortIdxToBoard(idx);
            // The same clip object is added twice to port 1, the second time with id 4, so the two
            // clips differ in their id alone.
            SVibVideoMultiClip clip;
            port->getVideoSource()->getClipObj()->AddVibVideoMultiClip(clip);
            if (idx == 1) {
                clip.id = 4;
                port->getVideoSource()->getClipObj()->AddVibVideoMultiClip(clip);
            }
        }
        return card;
    }
    // Goes by the place in the list, not by the layer id; the two part ways once layers are moved
    // or deleted.
    static bool validAt(const COutputGroupLayer& layers, std::size_t position)
    {
        return layers.getRawLayers().at(position).isValid();
    }

    std::shared_ptr<COutputGroup> screen = std::make_shared<COutputGroup>(SScreenGroupId(1));
    // Must stay below `screen`: members are initialised in the order they are declared, and this
    // reference needs the screen to be there.
    COutputGroupLayer& layers = *screen->getLayer();
};

TEST_F(OutputGroupLayerTest, ANewScreenHasTheDefaultCanvasAndInitZeroesIt)
{
    COutputGroupLayer fresh(nullptr);
    const SOGCanvas canvas = fresh.getCanvas();
    EXPECT_EQ(canvas.size, (tagSOGCanvasSize{3840, 2160}));
    EXPECT_EQ(canvas.calculation.value, 0);
    EXPECT_EQ(canvas.box, (tagSOGBoxDistribution{1, 1, 64, 64}));
    EXPECT_TRUE(fresh.getRawLayers().empty());

    // Gives init a layer to remove.
    fresh.AddLayer(window(kSlot, 0, 100));
    EXPECT_TRUE(fresh.init());
    EXPECT_TRUE(fresh.getRawLayers().empty());
    // After init the canvas is 0 x 0, not the 3840 x 2160 of a newly built object, so the two
    // states cannot stand in for each other.
    EXPECT_EQ(fresh.getCanvas().size, (tagSOGCanvasSize{0, 0}));
    EXPECT_EQ(fresh.getCanvas().box, (tagSOGBoxDistribution{0, 0, 0, 0}));
    // A setter reports a change once.
    EXPECT_TRUE(fresh.SetOGCanvasSize({1920, 1080}));
    EXPECT_FALSE(fresh.SetOGCanvasSize({1920, 1080}));
}

TEST_F(OutputGroupLayerTest, IdsAreTheSmallestFreeOnesAndTheOrderIsTheZOrder)
{
    EXPECT_EQ(layers.AddLayer(window(kSlot, 0, 100)), 0u);
    EXPECT_EQ(layers.getRawLayers().at(0).OGLayerVideo.id, 0u);  // the stored record carries its id
    EXPECT_EQ(layers.AddLayer(window(kSlot, 0, 200)), 1u);
    EXPECT_EQ(layers.AddLayer(window(kSlot, 0, 300)), 2u);
    EXPECT_TRUE(layers.DeleteOGLayer(1));
    EXPECT_FALSE(layers.DeleteOGLayer(1));
    EXPECT_EQ(layers.AddLayer(window(kSlot, 0, 400)), 1u);  // the freed id comes back, at the end
    EXPECT_EQ(idsOf(layers), (std::vector<uint32_t>{0, 2, 1}));

    // The first argument is a layer id and the second a position: id 1 goes from the end to the
    // front, {0, 2, 1} becomes {1, 0, 2}, and the rest move back by one.
    EXPECT_TRUE(layers.moveOGlayer(1, 0, false));
    EXPECT_EQ(idsOf(layers), (std::vector<uint32_t>{1, 0, 2}));
    EXPECT_EQ(layers.tranLayerIdxToId(0), 1u);
    EXPECT_EQ(layers.tranLayerIdxToId(2), 2u);
    // A position past the end gives the invalid id instead of failing.
    EXPECT_EQ(layers.tranLayerIdxToId(3), COutputGroupLayer::kInvalidId);

    // A record with the id of a layer in use replaces that layer where it stands.
    SOGLayerInfoData replacement = window(kSlot, 1, 999);
    replacement.OGLayerVideo.id = 0;
    EXPECT_EQ(layers.AddLayer(replacement), 0u);
    EXPECT_EQ(idsOf(layers), (std::vector<uint32_t>{1, 0, 2}));
    SOGLayerInfoData stored;
    ASSERT_TRUE(layers.GetOGLayerInfo(0, stored));
    EXPECT_EQ(stored.width, 999u);
    EXPECT_FALSE(layers.GetOGLayerInfo(7, stored));

    // Several at once: those with ids in use are refused, the others keep their own or get one.
    SOGLayerInfoData taken = window(kSlot, 0, 1);
    taken.OGLayerVideo.id = 2;
    SOGLayerInfoData own = window(kSlot, 0, 1);
    own.OGLayerVideo.id = 9;
    // Id 2 is in use and its record is dropped, 9 is free and kept, and the third gets 3, the
    // smallest id not among 0, 1, 2 and 9. The returned list names the added layers alone, so its
    // positions need not match those of the input.
    EXPECT_EQ(layers.AddLayer(std::vector<SOGLayerInfoData>{taken, own, window(kSlot, 0, 1)}),
              (std::vector<uint32_t>{9, 3}));
    EXPECT_EQ(idsOf(layers), (std::vector<uint32_t>{1, 0, 2, 9, 3}));
    // With the id as an argument of its own, an id in use is refused and nothing is replaced,
    // unlike the single-record call above.
    EXPECT_FALSE(layers.AddLayer(9, own));
    EXPECT_FALSE(layers.SetOGLayer(42, own));
}

TEST_F(OutputGroupLayerTest, ValidityFollowsCardErrorsPortsClipsAndPairedConnectors)
{
    CInputBoardSimulator* card = cardWithPorts<CInputBoardSimulator>(kSlot);
    auto* paired = cardWithPorts<CPort2Sel1BoardBoardSimulator>(kPairedSlot);
    ASSERT_TRUE(card && paired);
    SOGLayerInfoData clip4 = window(kSlot, 1, 10);
    clip4.OGLayerVideo.clipId = 4;
    SOGLayerInfoData missingClip = window(kSlot, 0, 10);
    missingClip.OGLayerVideo.clipId = 4;
    // The layers get ids and positions 0 to 5 in this order; `expected` below follows it.
    setLayers(layers, {
                          window(kSlot, 0, 10),        // 0: card, port and clip there
                          clip4,                       // 1: clip 4 on port 1
                          missingClip,                 // 2: port 0 has no clip 4
                          window(kSlot, 7, 10),        // 3: no port 7 on an ordinary card: not checked
                          window(kPairedSlot, 7, 10),  // 4: a paired-port card must have the port
                          window(0x2000, 0, 10),       // 5: no card at all
                      });
    const std::vector<bool> expected{true, true, false, true, false, false};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(validAt(layers, i), expected[i]) << "layer " << i;
    }
    // Layers 0, 1 and 3. The unchecked port of layer 3 therefore does not keep it from the FPGA
    // list.
    EXPECT_EQ(layers.getVaildLayersToFpga().size(), 3u);

    // A card with an error code invalidates its layers until the error goes.
    card->addErrorCode(static_cast<EBoardErrorCode>(1));
    EXPECT_TRUE(layers.updateLayerInfoValid());
    EXPECT_FALSE(validAt(layers, 0));
    card->clearAllErrorCode();
    EXPECT_TRUE(layers.updateLayerInfoValid());
    EXPECT_TRUE(validAt(layers, 0));
    EXPECT_FALSE(layers.updateLayerInfoValid());  // nothing changed

    // On a paired-port card: the active connector of a pair is valid, the other one not.
    SOGLayerInfoData onPaired = window(kPairedSlot, 0, 10);
    const uint32_t id = layers.AddLayer(onPaired);
    auto* port0 = paired->getPortSimulator<CInputPortSimulator*>(0);
    auto* port1 = paired->getPortSimulator<CInputPortSimulator*>(1);
    // The pair is set up from both sides, so each port knows the other as its alternative.
    port0->setMutexPort(port1);
    port1->setMutexPort(port0);
    port0->getVideoSelectActive()->setSelectActiveFlag(false, false);
    layers.updateLayerInfoValid();
    SOGLayerInfoData stored;
    // `stored` is a copy, so the layer is fetched again after each update; the old copy would
    // still show the old bit.
    ASSERT_TRUE(layers.GetOGLayerInfo(id, stored));
    EXPECT_FALSE(stored.isValid());
    port0->getVideoSelectActive()->setSelectActiveFlag(true, false);
    layers.updateLayerInfoValid();
    ASSERT_TRUE(layers.GetOGLayerInfo(id, stored));
    EXPECT_TRUE(stored.isValid());
}

TEST_F(OutputGroupLayerTest, HotPlugOfAShownCardRecomputesValidityOnPullNotOnSignalChanges)
{
    CInputBoardSimulator* card = cardWithPorts<CInputBoardSimulator>(kSlot);
    ASSERT_NE(card, nullptr);
    setLayers(layers, {window(kSlot, 0, 10)});
    ASSERT_TRUE(validAt(layers, 0));
    EXPECT_TRUE(layers.isAffectedBySubBoardHotPlug(Message::tagSBoardHotPlug{{{card->getBoardKey(), {}}}}));
    // The same slot with another board type is another board: the key is compared as a whole.
    EXPECT_FALSE(layers.isAffectedBySubBoardHotPlug(Message::tagSBoardHotPlug{{{SBoard{kSlot, Board_Back}, {}}}}));

    // The card breaks without telling: only a message of a kind that counts reaches the layers.
    card->addErrorCode(static_cast<EBoardErrorCode>(1));
    // Publishes a change of one kind for the card and then drains the deliveries, so that the
    // expectation after it sees the state the message leads to.
    const auto publish = [&](ESubBoardChangeFlag kind) {
        Message::tagSBoardHotPlug message;
        message[card->getBoardKey()].flags = {kind};
        SelfMessager::publish("board_hot_plug", message);
        boardkit::drainHotPlugDeliveries();
    };
    // The bit stays set although the card already has an error, which shows that a signal change
    // causes no new calculation.
    publish(SubBoardChange_Signal);
    EXPECT_TRUE(validAt(layers, 0));
    publish(SubBoardChange_PullOut);
    EXPECT_FALSE(validAt(layers, 0));
    // Clearing the error changes nothing by itself; the layer becomes valid with the video-info
    // message that follows.
    card->clearAllErrorCode();
    publish(SubBoardChange_VideoInfo);
    EXPECT_TRUE(validAt(layers, 0));
}

TEST_F(OutputGroupLayerTest, SetOGLayerVideoChangesTheSourceAndTakesTheWindowAsAspectRatio)
{
    const uint32_t id = layers.AddLayer(window(kSlot, 0, 640));
    SOGLayerInfoData stored;
    ASSERT_TRUE(layers.GetOGLayerInfo(id, stored));
    // Setting the source the layer already has returns false and leaves the aspect ratio at 0.
    EXPECT_FALSE(layers.SetOGLayerVideo(id, stored.OGLayerVideo));
    ASSERT_TRUE(layers.GetOGLayerInfo(id, stored));
    EXPECT_EQ(stored.aspectRatioWidth, 0u);

    tagSOGLayerVideo other = stored.OGLayerVideo;
    other.videoIdx = 1;
    EXPECT_TRUE(layers.SetOGLayerVideo(id, other));
    ASSERT_TRUE(layers.GetOGLayerInfo(id, stored));
    EXPECT_EQ(stored.OGLayerVideo.videoIdx, 1);
    // The ratio is taken from the window at the moment the source changes, here 640 x 320.
    EXPECT_EQ(stored.aspectRatioWidth, 640u);
    EXPECT_EQ(stored.aspectRatioHeight, 320u);
    EXPECT_FALSE(layers.SetOGLayerVideo(id + 1, other));

    // Same video means same slot, board type, video type, port and clip; ids do not count.
    other.id = 77;
    other.boardIdx = 3;
    EXPECT_TRUE(layers.FindLayer(other));
    other.clipId = 1;
    EXPECT_FALSE(layers.FindLayer(other));
}

TEST_F(OutputGroupLayerTest, TheFpgaListsFollow3DOutputAndThePortsOfPresentCards)
{
    ASSERT_NE(cardWithPorts<CInputBoardSimulator>(kSlot), nullptr);
    // Widths 10, 20 and 30 mark the layers, so the lists below can be checked by width.
    setLayers(layers, {window(kSlot, 0, 10), window(kSlot, 5, 20), window(0x2000, 0, 30)});
    // Present card with the port; the port missing; the card missing.
    ASSERT_EQ(layers.getValidLayersToFpga().size(), 1u);
    EXPECT_EQ(layers.getValidLayersToFpga()[0].width, 10u);
    // Two layers name this card, but its key comes once. The absent card at 0x2000 is not listed.
    EXPECT_EQ(layers.getInputBoardKeysInLayerInfo(), (std::list<SBoard>{SBoard{kSlot, Board_HDMIx4In}}));

    // With 3D output in effect the FPGAs get the 3D list (each layer for both eyes).
    featurekit::set3D(*screen, 1);
    // Three layers twice each, with the two entries for a layer next to each other. The layers
    // with a missing port or card are in this list too, as the last width, 30, shows.
    ASSERT_EQ(layers.getLayersToFpga().size(), 6u);
    EXPECT_EQ(layers.getLayersToFpga()[0].width, 10u);
    EXPECT_EQ(layers.getLayersToFpga()[1].width, 10u);
    EXPECT_EQ(layers.getLayersToFpga()[5].width, 30u);
}

TEST_F(OutputGroupLayerTest, AfterCameraChangesCameraJointLayersOfGoneCamerasAreDeleted)
{
    // The camera list belongs to the device and not to the screen, so it is emptied before use and
    // again at the end.
    CIpcListData& cameras = device()->getDeviceSimulatorHelper()->getBasicData()->getIpcListData();
    cameras.ClearVibIpcList();
    tagSVibIpcInfo listed;
    listed.id = 12;
    ASSERT_TRUE(cameras.AddVibIpc(listed));
    const auto camera = [](uint8_t sourceType, uint16_t ipcId, uint8_t videoType) {
        SOGLayerInfoData layer = layerOn(kSlot, kHdmi, 0);
        layer.OGLayerVideo.sourceType = sourceType;
        layer.OGLayerVideo.ipcId = ipcId;
        layer.OGLayerVideo.videoType = videoType;
        return layer;
    };
    setLayers(layers, {
                          camera(1, 12, 21),  // 0: its camera is listed
                          camera(1, 13, 21),  // 1: camera gone
                          camera(2, 12, 21),  // 2: a joint on no IP card
                          camera(1, 13, 17),  // 3: gone, but not a camera-joint video
                          camera(0, 0, 21),   // 4: no camera at all
                      });
    // Video type 21 is kept just for layer 0, whose camera 12 is listed. Layer 2 names the same
    // camera but has source type 2 and no IP card behind it, so it goes; layer 3 stays because its
    // video type is 17, although camera 13 is gone.
    layers.ModifyOutputGroupLayerInfo();
    cameras.ClearVibIpcList();
    EXPECT_EQ(idsOf(layers), (std::vector<uint32_t>{0, 3}));
}

class OutputGroupLayerFiles : public OutputGroupLayerTest {
protected:
    void SetUp() override
    {
        OutputGroupLayerTest::SetUp();
        dir = paramtest::testDir();
        // Built after the base set-up, with the test's own directory as the root of the screen
        // files.
        manager = std::make_unique<COutputGroupManger>(nullptr, dir);
    }
    // Must match the layout the manager uses, since tests place files here for a screen to find.
    std::string screenDir(int id) const { return dir + "/outputGroup/og" + std::to_string(id); }

    std::string dir;
    std::unique_ptr<COutputGroupManger> manager;
};

TEST_F(OutputGroupLayerFiles, TheOlderFormWithLayerFilesLoadsAndIsSavedInTheNewForm)
{
    const std::string og = screenDir(2);
    // In the older form this file lists just the ids, and each layer has a file of its own. The
    // "x" is no number and is passed over.
    paramtest::writeFile(og + "/oglayer.json", R"({"ids":[3,5,"x"]})");
    paramtest::writeFile(og + "/layer/layerInfo_id3.json",
                         R"({"id":3,"boardSlot":4096,"boardType":17,"videoIdx":1,"width":1920,"x":-5})");
    // A layer file may wrap the layer; a number may come as a floating value.
    paramtest::writeFile(og + "/layer/layerInfo_id5.json", R"({"OGLayerInfo":{"id":5,"height":720.0,"flag":6}})");
    const auto screen = std::make_shared<COutputGroup>(SScreenGroupId(2), OgScreenType_VideoPort, manager.get());
    screen->loadParam();
    COutputGroupLayer& loaded = *screen->getLayer();
    EXPECT_EQ(idsOf(loaded), (std::vector<uint32_t>{3, 5}));
    SOGLayerInfoData layer;
    ASSERT_TRUE(loaded.GetOGLayerInfo(3, layer));
    EXPECT_EQ(layer.OGLayerVideo.boardSlot, 4096);
    EXPECT_EQ(layer.OGLayerVideo.videoIdx, 1);
    EXPECT_EQ(layer.width, 1920u);
    EXPECT_EQ(layer.x, -5);
    ASSERT_TRUE(loaded.GetOGLayerInfo(5, layer));
    // 720.0 is accepted and becomes the whole number 720.
    EXPECT_EQ(layer.height, 720u);
    EXPECT_EQ(layer.flag, 6);  // no card: the validity bit stays clear, the host bits stay

    screen->saveParam();
    const json saved = json::parse(paramtest::readFile(og + "/oglayer.json"));
    EXPECT_FALSE(saved.contains("ids"));
    ASSERT_EQ(saved["OGLayerInfo"].size(), 2u);
    // The file for layer 3 held six values; the new form writes the full set of 25 for a layer.
    EXPECT_EQ(saved["OGLayerInfo"][0].size(), 25u);
    EXPECT_EQ(saved["OGLayerInfo"][0]["id"], 3);
    EXPECT_EQ(saved["OGLayerInfo"][0]["x"], -5);
    EXPECT_EQ(saved["OGLayerInfo"][1]["id"], 5);
    EXPECT_EQ(saved["portJoint"]["portJoint_canvasWidth"], 0);  // the screen's init zeroed the canvas
    EXPECT_EQ(saved["portJoint"].size(), 11u);
}

TEST_F(OutputGroupLayerFiles, TheNewFormRoundTripsLayersCanvasAndPortJoint)
{
    const auto screen = manager->NewOutputGroup(SScreenGroupId(4), OgScreenType_VideoPort);
    ASSERT_NE(screen, nullptr);
    COutputGroupLayer& layers = *screen->getLayer();
    SOGLayerInfoData first = window(kSlot, 1, 800);
    // The values set here differ from one another, so two fields swapped on the way through the
    // file would show.
    first.OGLayerVideo.ipcConfigId = 0x1234;
    first.OGLayerVideo.sourceType = 2;
    first.restoreY = -20;
    first.aspectRatioWidth = 16;
    first.transparency = 0x0102;
    setLayers(layers, {first, window(kSlot, 0, 100)});
    // The list is now {1, 0}. Since ids and positions disagree, a save that sorted by id would be
    // noticed.
    layers.moveOGlayer(1, 0, false);
    layers.SetOGCanvasSize({7680, 1080});
    // Two bits are set, and bit 0 alone survives the file, so 3 comes back as 1.
    layers.SetOGCanvasCalculationMethod({0x03});
    layers.SetOGBoxDistribution({2, 3, 128, 256});
    // The joint is held by the output port and not by the layers, but must come back from the same
    // save of the screen.
    screen->getOutputPort()->SetOGOutputPortJoint({4, 1, 2, 2});
    screen->saveParam();

    const auto reloaded = std::make_shared<COutputGroup>(SScreenGroupId(4), OgScreenType_VideoPort, manager.get());
    reloaded->loadParam();
    EXPECT_EQ(reloaded->getLayer()->getLayers().size(), 2u);
    EXPECT_EQ(idsOf(*reloaded->getLayer()), (std::vector<uint32_t>{1, 0}));
    // Compares whole records in their order, so fields without an expectation of their own are
    // covered too.
    EXPECT_EQ(reloaded->getLayer()->getRawLayers(), layers.getRawLayers());
    const SOGCanvas canvas = reloaded->getLayer()->getCanvas();
    EXPECT_EQ(canvas.size, (tagSOGCanvasSize{7680, 1080}));
    EXPECT_EQ(canvas.calculation.value, 1);  // only the automatic-calculation bit is kept
    EXPECT_EQ(canvas.box, (tagSOGBoxDistribution{2, 3, 128, 256}));
    const tagSOGOutputPortJoint joint = reloaded->getOutputPort()->GetOGOutputPortJoint();
    EXPECT_EQ(joint.portCnt, 4u);
    EXPECT_EQ(joint.columnCnt, 2u);
}

TEST_F(OutputGroupLayerFiles, ANullPortJointKeepsTheCanvasAndFailsTheLoadButKeepsTheLayers)
{
    COutputGroupLayer layers(nullptr);
    // Differs from both the default canvas and zero, so a canvas that was kept can be told from
    // one that was reset.
    layers.SetOGCanvasSize({100, 50});
    const json file = json::parse(R"({"OGLayerInfo":[{"id":2,"width":9},{"width":1},{"id":"7"}],"portJoint":null})");
    // False does not mean that nothing changed: the layer list has already been replaced by the
    // one in the file.
    EXPECT_FALSE(layers.loadParamFromJson(file));
    EXPECT_EQ(idsOf(layers), (std::vector<uint32_t>{2}));  // elements without a numeric id are skipped
    EXPECT_EQ(layers.getCanvas().size, (tagSOGCanvasSize{100, 50}));
    // Missing joint values read as 0.
    EXPECT_TRUE(
        layers.loadParamFromJson(json::parse(R"({"OGLayerInfo":[],"portJoint":{"portJoint_canvasWidth":64}})")));
    // A load replaces the list, so an empty array removes layer 2 from the load before.
    EXPECT_TRUE(layers.getRawLayers().empty());
    // The height is missing in the file and becomes 0; the earlier 50 is not kept once a joint
    // object is present.
    EXPECT_EQ(layers.getCanvas().size, (tagSOGCanvasSize{64, 0}));
}

}  // namespace
