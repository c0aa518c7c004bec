// A screen's 3D output: what the calculation makes of the settings, the layers and the canvas;
// og3D.json; answer 0x0053.
#include "module/og/3D/C3D.h"
#include "module/og/3D/CDetect0053.h"
#include "module/og/3D/COutputGroup3D.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/IO/input/videoSource/CVideoSourceClip.h"
#include "tests/module/og/ScreenPushKit.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Checks how C3D turns the 3D settings, the layers and the canvas into the parameters for the
// output, and how COutputGroup3D keeps those settings in a file and reports them in an answer. The
// fixture puts one input card into a slot, because the calculation takes the clips from the card
// that a layer's slot and port name. made() feeds a C3D its settings, runs calculate() last and
// returns the object, whose getters the cases then read. The file and answer tests go through a
// whole screen instead.
constexpr uint16_t kSlot = 0x1002;
constexpr auto kHdmi = static_cast<ESubBoardID>(Board_HDMIx4In);

// Holds the four numbers compared here. The defaulted equality lets whole vectors of clips be
// compared at once.
struct SRect {
    int32_t x, y;
    uint32_t w, h;
    bool operator==(const SRect&) const = default;
};

// Leaves out the clip's other members, such as its id, so they play no part in the comparison.
SRect rectOf(const SVibVideoMultiClip& c)
{
    return {c.x, c.y, c.width, c.height};
}

// The default position 10, 20 is what the right-eye test adds the canvas size to. The clip id is
// left to made().
SOGLayerInfoData layerOf(uint16_t slot, uint8_t port, int32_t x = 10, int32_t y = 20)
{
    SOGLayerInfoData layer;
    layer.OGLayerVideo.boardSlot = slot;
    layer.OGLayerVideo.boardType = static_cast<uint8_t>(kHdmi);
    layer.OGLayerVideo.videoIdx = port;
    layer.x = x;
    layer.y = y;
    layer.width = 100;
    layer.height = 50;
    return layer;
}

// Builds a source that matches layerOf() for the same slot and port. A boardIdx other than 0 makes
// an input that differs in the board index alone.
tagSOG3DEachRightEyeInput inputOf(uint16_t slot, uint8_t port, uint8_t boardIdx = 0)
{
    tagSOG3DEachRightEyeInput input;
    input.slot = slot;
    input.boardType = static_cast<uint8_t>(kHdmi);
    input.boardIdx = boardIdx;
    input.videoIdx = port;
    return input;
}

class ThreeD : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        // An input card whose ports 0 and 1 have a 1920 x 1080 clip 1.
        auto* card = putInService<CInputBoardSimulator>(kSlot, kHdmi, BoardSet_Input);
        ASSERT_NE(card, nullptr);
        for (uint8_t idx : {0, 1}) {
            auto* port = card->createPortSimulator<CInputPortSimulator>(EVideoPortType{17}, SAllChipIdx(0),
                                                                        SFpgaChipPort(idx), card);
            // The same 0 and 1 are used as videoIdx in the layers and the right-eye inputs.
            port->setPortIdxToBoard(idx);
            SVibVideoMultiClip clip;
            // Must equal the clip id that made() gives to layers and inputs. The size is the
            // source of the halves expected below: 1920 / 2 = 960 and 1080 / 2 = 540.
            clip.id = 1;
            clip.width = 1920;
            clip.height = 1080;
            port->getVideoSource()->getClipObj()->AddVibVideoMultiClip(clip);
        }
    }
    // Takes the layers and inputs by value, since it writes the clip id into them before handing
    // them over.
    static C3D made(uint8_t enable, EOG3DSourceFormat format, uint8_t mode, uint32_t w, uint32_t h,
                    std::vector<SOGLayerInfoData> layers, std::vector<tagSOG3DEachRightEyeInput> inputs = {})
    {
        C3D threeD;
        threeD.enable3D(enable);
        threeD.setSourceFormat(format);
        // The 7 and 9 are a position of the second half given by hand. In the cases below they
        // show up for mode 2 on a tall canvas; modes 0 and 1 place that half at 960 or 540.
        threeD.setRightEyePos({mode, 7, 9});
        // Every source in these cases shows clip 1.
        for (tagSOG3DEachRightEyeInput& input : inputs) {
            input.clipId = 1;
        }
        threeD.setRightEyeInput({std::move(inputs)});
        threeD.setCanvas(w, h);
        for (SOGLayerInfoData& layer : layers) {
            layer.OGLayerVideo.clipId = 1;
        }
        threeD.setLayerInfos(std::move(layers));
        threeD.setOutputGroupType(OgScreenType_Saved);
        // Has to follow the setters, as the results are worked out here from what they stored.
        threeD.calculate();
        return threeD;
    }
};

TEST_F(ThreeD, CalculationCases)
{
    // Pairs a calculated object with its expected results; layers is the number of layers after
    // the right-eye copies are added.
    struct Case {
        const char* what;
        C3D threeD;
        uint32_t layerMode, rightEyePos, canvasW, canvasH;
        std::vector<SRect> clips;
        std::size_t layers;
    };
    // The canvas doubles towards the right eye: to the right for position 0, 1920 to 3840, and
    // downwards for 1, 1080 to 2160. One source is cut into two halves and layer mode is 1. Two
    // sources keep their full clips, give layer mode 2 and go below even though mode 0 was asked
    // for. Mode 2 picks right for a tall canvas and below for a square one. An input that differs
    // from the layer in its board index alone still counts as the same source.
    const std::vector<Case> cases{
        {"external source: emitter only",
         made(1, OG3DSourceFormat_External, 0, 1920, 1080, {layerOf(kSlot, 0)}),
         0,
         0,
         1920,
         1080,
         {},
         0},
        {"one source, right",
         made(1, OG3DSourceFormat_LeftRight, 0, 1920, 1080, {layerOf(kSlot, 0)}),
         1,
         0,
         3840,
         1080,
         {{0, 0, 960, 1080}, {960, 0, 960, 1080}},
         2},
        {"one source, below",
         made(1, OG3DSourceFormat_LeftRight, 1, 1920, 1080, {layerOf(kSlot, 0)}),
         1,
         1,
         1920,
         2160,
         {{0, 0, 1920, 540}, {0, 540, 1920, 540}},
         2},
        {"one source, automatic, tall",
         made(1, OG3DSourceFormat_LeftRight, 2, 1080, 1920, {layerOf(kSlot, 0)}),
         1,
         0,
         2160,
         1920,
         {{0, 0, 1920, 540}, {7, 9, 1920, 540}},
         2},
        {"automatic, square", made(1, OG3DSourceFormat_LeftRight, 2, 1000, 1000, {}), 1, 1, 1000, 2000, {}, 0},
        {"right-eye input differing in the board index only",
         made(1, OG3DSourceFormat_LeftRight, 0, 1920, 1080, {layerOf(kSlot, 0)}, {inputOf(kSlot, 0, 2)}),
         1,
         0,
         3840,
         1080,
         {{0, 0, 960, 1080}, {960, 0, 960, 1080}},
         2},
        {"two layers, two sources",
         made(1, OG3DSourceFormat_LeftRight, 0, 1920, 1080, {layerOf(kSlot, 0), layerOf(kSlot, 1)},
              {inputOf(kSlot, 1), inputOf(kSlot, 0)}),
         2,
         1,
         1920,
         2160,
         {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
         4},
        {"off", made(0, OG3DSourceFormat_LeftRight, 0, 1920, 1080, {layerOf(kSlot, 0)}), 0, 0, 1920, 1080, {}, 0},
    };
    for (const Case& c : cases) {
        // Names the failing case, since the checks below are shared by the whole table.
        SCOPED_TRACE(c.what);
        const tagSOG3DParamToFpga& out = c.threeD.getParamToFpga();
        EXPECT_EQ(out.layerMode, c.layerMode);
        EXPECT_EQ(out.rightEyePos, c.rightEyePos);
        EXPECT_EQ(c.threeD.getCanvasToFpga(), (std::pair<uint32_t, uint32_t>{c.canvasW, c.canvasH}));
        std::vector<SRect> clips;
        for (const auto& entry : out.clips) {
            clips.push_back(rectOf(entry.clip));
        }
        // The order counts too: the left eye's half comes before the right eye's.
        EXPECT_EQ(clips, c.clips);
        EXPECT_EQ(out.layers.size(), c.layers);
        // The emitter follows the enable setting whatever the source format, so it is on for the
        // external source although no clips or layers come out.
        EXPECT_EQ(out.emitterEnable, c.threeD.getParam().enable);
    }
}

TEST_F(ThreeD, RightEyeLayersMoveByTheCanvasAndTakeTheirInputs)
{
    // Side by side: the right eye moves right by the width, restore x the width.
    C3D right = made(1, OG3DSourceFormat_LeftRight, 0, 1920, 1080, {layerOf(kSlot, 0)});
    ASSERT_EQ(right.getLayers().size(), 2u);
    // The left-eye layer keeps its place; its right-eye copy moves to 10 + 1920 = 1930.
    EXPECT_EQ(right.getLayers()[0].x, 10);
    EXPECT_EQ(right.getLayers()[1].x, 1930);
    EXPECT_EQ(right.getLayers()[1].restoreX, 1920);
    // Below: down by the height.
    C3D below = made(1, OG3DSourceFormat_LeftRight, 1, 1920, 1080, {layerOf(kSlot, 0)});
    // The layer's y of 20 plus the canvas height of 1080 gives 1100.
    EXPECT_EQ(below.getLayers()[1].y, 1100);
    EXPECT_EQ(below.getLayers()[1].restoreY, 1080);

    // Three layers, two inputs: left 1, right 1, ... ; the third right eye keeps its own source.
    C3D three =
        made(1, OG3DSourceFormat_LeftRight, 0, 1920, 1080, {layerOf(kSlot, 0), layerOf(kSlot, 0), layerOf(0x3000, 5)},
             {inputOf(kSlot, 1), inputOf(0x2000, 4)});
    // Left and right eyes alternate, so layer k has its left eye at 2k and its right eye at 2k +
    // 1. Input k replaces the source at 2k + 1 while there are inputs left; with two inputs, index
    // 5 keeps slot 0x3000.
    const auto& layers = three.getLayers();
    ASSERT_EQ(layers.size(), 6u);
    EXPECT_EQ(layers[1].OGLayerVideo.videoIdx, 1);
    EXPECT_EQ(layers[3].OGLayerVideo.boardSlot, 0x2000);
    EXPECT_EQ(layers[5].OGLayerVideo.boardSlot, 0x3000);
    EXPECT_EQ(layers[4].OGLayerVideo.boardSlot, 0x3000);
    // A layer whose card is missing gets no clip.
    EXPECT_EQ(three.getParamToFpga().clips.size(), 2u);
}

TEST_F(ThreeD, FileKeepsTheSettingsAndAnEmptyRightEyeList)
{
    COutputGroup screen;
    COutputGroup3D& threeD = *screen.get3D();
    nlohmann::json file;
    ASSERT_TRUE(threeD.paramToJson(file));
    // A right-eye list that was not set is written as null, not as an empty array.
    EXPECT_TRUE(file["OG_Right_InSource"].is_null());

    threeD.enable3D(1);
    threeD.set3DSourceFormat(OG3DSourceFormat_External);
    threeD.set3DOutputOrder({3, 1234});
    threeD.set3DRightEyeInput({{inputOf(kSlot, 1, 2)}});
    ASSERT_TRUE(threeD.paramToJson(file));
    // The vsync values are put into the JSON by hand, so that loading them is tested apart from
    // writing them.
    file["OG3DInfo"]["restoreVsync"]["valid"] = true;
    file["OG3DInfo"]["restoreVsync"]["frameInterval"] = 50.0;

    COutputGroup other;
    ASSERT_TRUE(other.get3D()->loadParamFromJson(file));
    const tagSOG3DParam loaded = other.get3D()->getOG3DParam();
    EXPECT_EQ(loaded.enable, 1);
    EXPECT_EQ(loaded.outputOrder.delayTime, 1234u);
    EXPECT_EQ(loaded.outputOrder.phase, 3);
    EXPECT_TRUE(loaded.restoreVsync.valid);
    EXPECT_EQ(loaded.restoreVsync.vsync.frameInterval, 50.0F);
    ASSERT_EQ(loaded.rightEyeInput.inputs.size(), 1u);
    EXPECT_EQ(loaded.rightEyeInput.inputs[0].videoIdx, 1);
    EXPECT_EQ(loaded.rightEyeInput.inputs[0].boardIdx, 0);  // not in the file
    // External source: computed with the emitter on and nothing else.
    EXPECT_EQ(other.get3D()->get3DParamToFpga().emitterEnable, 1u);
    // An external source does not count as 3D being enabled here, although the stored enable is 1.
    EXPECT_EQ(other.get3D()->is3DEnable(), 0u);

    // Null right-eye list: empty; a file missing either member is not taken.
    file["OG_Right_InSource"] = nullptr;
    ASSERT_TRUE(other.get3D()->loadParamFromJson(file));
    EXPECT_TRUE(other.get3D()->getOG3DParam().rightEyeInput.inputs.empty());
    // Null is accepted for the right-eye list, but leaving the key out makes the load fail.
    EXPECT_FALSE(other.get3D()->loadParamFromJson({{"OG3DInfo", file["OG3DInfo"]}}));
}

TEST_F(ThreeD, AnswerRecordsGrowByTheRightEyeInputs)
{
    auto screen = screenkit::listedScreen(SScreenGroupId(6), OgScreenType_Saved);
    screen->get3D()->enable3D(1);
    screen->get3D()->set3DRightEyePos({2, 0x0102, 0x0304});
    // The third input has a value of its own in slot, port and board index, so that its bytes can
    // be told apart at the end of the answer.
    screen->get3D()->set3DRightEyeInput({{inputOf(kSlot, 1), inputOf(kSlot, 2), inputOf(0x0506, 3, 4)}});
    const auto answer = screenpush::pushed<CUpload0053>("CUpload0053", {6});
    // A head of 32 bytes, a record of 17 and three inputs of 10 make 79. A limit of 78 is
    // therefore one byte short.
    ASSERT_EQ(answer.size(), 79u);
    EXPECT_EQ(screenpush::le(answer, 6, 2), 79u);
    EXPECT_EQ(screenpush::le(answer, 8, 4), 0u);
    EXPECT_EQ(answer[12], 1);
    const std::vector<uint8_t> record(answer.begin() + 32, answer.begin() + 49);
    // The right-eye setting is stored as its mode 2, then 0x0102 and 0x0304 with the low byte
    // first; the last byte is the number of inputs that follow.
    EXPECT_EQ(record, (std::vector<uint8_t>{6, 1, 0, 0x4C, 0x7B, 0x01, 0x00, 2, 2, 1, 4, 3, 0, 0, 0, 0, 3}));
    // The third input starts at 32 + 17 + 2 * 10 = 69. Its slot 0x0506 is written low byte first.
    EXPECT_EQ(std::vector<uint8_t>(answer.begin() + 69, answer.end()),
              (std::vector<uint8_t>{0x06, 0x05, static_cast<uint8_t>(kHdmi), 4, 0, 3, 0, 0, 0, 0}));
    // A buffer too small for the record holds the head alone.
    EXPECT_EQ(screenpush::pushed<CUpload0053>("CUpload0053", {6}, 78).size(), 32u);
}

}  // namespace
