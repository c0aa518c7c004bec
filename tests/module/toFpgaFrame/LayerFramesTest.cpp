// The layer sequence: which builders a change of what the screens show runs,
// in which order and bracket, and the frames one layer change on a net-port
// screen gives through the dispatcher.
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaDualMachineHotStandby.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "tests/module/toFpgaFrame/LayerFrameKit.h"
#include "tests/support/ScreenLayers.h"

#include <gtest/gtest.h>

using namespace framekit;
using namespace layerkit;

namespace {
using Steps = std::vector<std::string>;
constexpr uint16_t kInputSlot = 4096;

Bytes batch(uint8_t command, uint8_t screenIdx)
{
    return onWire(frame(kBackSlot, 0xF1, 1, screenIdx, 0, {command, 0, 0, 0, 0, 0, 0, 0}));
}
}  // namespace

TEST(BoardKeyText, NumbersFollowTheirWordsInDecimal)
{
    EXPECT_EQ((SBoard{4106, static_cast<ESubBoardID>(0x84)}.debugStr()), "SBoard slot4106 board132");
    EXPECT_EQ((SBoard{0x00F1, static_cast<ESubBoardID>(0x81)}.debugStr()), "SBoard slot241 board129");
    EXPECT_EQ((SBoard{0, static_cast<ESubBoardID>(0)}.debugStr()), "SBoard slot0 board0");
}

// A back board, two net-port cards of screen 3, one of screen 5, and an
// input card whose first port one layer of screen 3 shows.
class LayerFrames : public FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        ASSERT_NE(backBoard(), nullptr);
        shown = netportCard(4106, {{0, 0}});
        second = netportCard(4107, {{0, 0}});
        elsewhere = netportCard(4108, {{0, 0}});
        input = putInService<CInputBoardSimulator>(kInputSlot, Board_HDMIx4In, BoardSet_Input);
        ASSERT_TRUE(shown && second && elsewhere && input);
        auto* port = input->createPortSimulator<CInputPortSimulator>(EVideoPortType{17}, SAllChipIdx(0),
                                                                     SFpgaChipPort(0), input);
        port->setPortEnable(true);
        // Both screens are listed before either takes its cards: listing a screen again starts it
        // from the defaults, which releases the ports a parked screen of that id still named.
        other = screenkit::listedScreen(SScreenGroupId(5));
        screen = screenOf(3, {shown, second});
        other = serve(other, {elsewhere});
        setLayers(*screen->getLayer(), {layerOn(0x1000, Board_HDMIx4In, 0)});
        engine = device()->getDeviceSimulatorHelper()->getArmToFpgaFrame();
        ASSERT_NE(engine, nullptr);
        auto fake = std::make_unique<MarkingVideoExchange>();
        exchange = fake.get();
        product = engine->setVideoExchangeForTesting(std::move(fake));
        engine->setSequenceTraceForTesting(&steps);
    }
    void TearDown() override
    {
        engine->setSequenceTraceForTesting(nullptr);
        engine->setVideoExchangeForTesting(std::move(product));
        FrameModelTest::TearDown();
    }

    CNetportOrFiberBoardSimulator* shown = nullptr;
    CNetportOrFiberBoardSimulator* second = nullptr;
    CNetportOrFiberBoardSimulator* elsewhere = nullptr;
    CInputBoardSimulator* input = nullptr;
    std::shared_ptr<COutputGroup> screen;
    std::shared_ptr<COutputGroup> other;
    CArmToFpgaFrame* engine = nullptr;
    MarkingVideoExchange* exchange = nullptr;
    std::unique_ptr<CArmToFpgaViedoExchange> product;
    Steps steps;
};

TEST_F(LayerFrames, BuildersRunInTheirOrderInsideOneBracket)
{
    const Steps opening = {"setSubBoardInfoGrouping_ex", "setBatchStart_ex"};
    const Steps closing = {"setVsync_ex",       "setTagCoefficient_ex",      "setBackground_ex",
                           "setScalerParam_ex", "setInputOutputExchange_ex", "setVirtualPixel_ex"};
    auto steps3 = [&](const std::string& exchangeStep, Steps hotStandby, bool ipc) {
        Steps all = opening;
        all.push_back(exchangeStep);
        all.push_back("setGroupVideosrcComposition_ex");
        all.insert(all.end(), hotStandby.begin(), hotStandby.end());
        all.insert(all.end(), closing.begin(), closing.end());
        if (ipc) {
            all.push_back("setIpcLayerInfos_ex");
        }
        all.push_back("setBatchEnd_ex");
        return all;
    };
    const std::list<SBoard> sameScreen{second->getBoardKey(), shown->getBoardKey()};
    const std::list<SBoard> twoScreens{elsewhere->getBoardKey(), shown->getBoardKey(), input->getBoardKey()};
    struct Case {
        const char* name;
        std::set<EFpgaParam> params;
        std::list<SBoard> keys;
        Steps steps;
    };
    const Case cases[] = {
        // Two cards of one screen make one hot-standby group.
        {"layer", {ogLayer}, sameScreen, steps3("setVideoExchange_ex 1", {"setDualMachineHotStandby og3"}, true)},
        {"3D parameters",
         {og3DParam},
         sameScreen,
         steps3("setVideoExchange_ex 1", {"setDualMachineHotStandby og3"}, true)},
        {"camera alone",
         {ipcCamera},
         sameScreen,
         steps3("setVideoExchange_ex 1", {"setDualMachineHotStandby og3"}, true)},
        {"camera layout",
         {ipcLayerLayout},
         sameScreen,
         steps3("setVideoExchange_ex 1", {"setDualMachineHotStandby og3"}, true)},
        {"no camera kind",
         {ogOutputPortPos, inputClip, hotStandby},
         sameScreen,
         steps3("setVideoExchange_ex 1", {"setDualMachineHotStandby og3"}, false)},
        // A fade's routing goes out slower.
        {"fade",
         {fadeStartup, ogOutputArea},
         sameScreen,
         steps3("setVideoExchange_ex 100", {"setDualMachineHotStandby og3"}, false)},
        {"two screens",
         {ogOutputArea},
         twoScreens,
         steps3("setVideoExchange_ex 1", {"setDualMachineHotStandby og3", "setDualMachineHotStandby og5"}, false)},
        // Without keys no card is worked on; the bracket and the builders still run.
        {"no keys",
         {ogLayer},
         {},
         [&] {
             Steps all = opening;
             all.insert(all.end(), closing.begin(), closing.end());
             all.push_back("setIpcLayerInfos_ex");
             all.push_back("setBatchEnd_ex");
             return all;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        steps.clear();
        engine->sendLayer_ex(c.params, c.keys);
        EXPECT_EQ(steps, c.steps);
    }
}

TEST_F(LayerFrames, OneLayerChangeOfANetportScreenThroughTheDispatcher)
{
    // One card, one layer on the input card's first port.
    screen = listedScreenOf(3, {shown});
    ASSERT_NE(screen, nullptr);
    SOGLayerInfoData layer = layerOn(0x1000, Board_HDMIx4In, 0);
    layer.width = 1920;
    layer.height = 1080;
    setLayers(*screen->getLayer(), {layer});
    giveCanvas(shown);
    const uint8_t counter =
        static_cast<uint8_t>(lanFrame(*CArmToFpgaFrame::setScalerParam_ex({shown->getBoardKey()}).front())[18] + 1);

    std::set<EFpgaParam> params{ogLayer};
    FpgaLogCapture log;
    const auto frames = engine->SetParamToFpga_ex(params, std::vector{screen}, false);

    Bytes scaler = frame(4106, 0x84, 1, 3, 0, Bytes(80, 0));
    scaler[16] = 0x1A;
    scaler[18] = counter;
    scaler[19] = 1;
    scaler[22] = 1;
    scaler[23] = 1;
    // The record the card computed in this change for its one layer.
    const auto records = shown->getLayerParamsForFpga();
    ASSERT_EQ(records.size(), 1U);
    scaler[22] = records[0][64];
    std::copy(records[0].begin(), records[0].begin() + 64, scaler.begin() + 32);
    const Bytes inputVideo =
        onWire(frame(kInputSlot, uint8_t(Board_HDMIx4In), 1, 0, 0, {0x32, 0, 0, 0, 1, 0, 1, 0, 0, 0}));
    // The screen's own builders (grouping, vsync, background, virtual pixel) take the same keys;
    // their bodies are their own tests' concern, their places in the order are this one's.
    const std::list<SBoard> keys{shown->getBoardKey(), input->getBoardKey(), backBoard()->getBoardKey()};
    const auto built = [](const CArmToFpgaFrame::FrameList& list) {
        EXPECT_FALSE(list.empty());
        return lanFrames(list);
    };
    std::vector<Bytes> expected = built(CArmToFpgaFrame::setSubBoardInfoGrouping_ex(keys));
    const std::vector<Bytes> vsync = built(CArmToFpgaFrame::setVsync_ex(keys));
    const std::vector<Bytes> background = built(CArmToFpgaFrame::setBackground_ex(keys));
    const std::vector<Bytes> virtualPixel = built(CArmToFpgaFrame::setVirtualPixel_ex(keys));
    // The screen's hot-standby record for the back board follows its layers' composition.
    const std::vector<Bytes> hotStandby = built(CArmToFpgaDualMachineHotStandby().setDualMachineHotStandby({screen}));
    const auto append = [&expected](const std::vector<Bytes>& more) {
        expected.insert(expected.end(), more.begin(), more.end());
    };
    append({batch(0x48, 3), exchangeMark(kMarkVideoExchange), exchangeMark(kMarkComposition)});
    append(hotStandby);
    append(vsync);
    append({coefficientFrame(4106, 3)});
    append(background);
    append({scaler, exchangeMark(kMarkInputOutput)});
    append(virtualPixel);
    append({batch(0x49, 3), inputVideo});
    EXPECT_EQ(lanFrames(frames), expected);
    // The product's exchange is asked for the keys of the screen: its card, its layer's input card, the back board.
    EXPECT_EQ(exchange->calls, (Steps{"videoExchange 1", "composition 4106,4096,241", "inputOutput 4106,4096,241"}));
    const std::string text = log.text();
    EXPECT_NE(text.find("CArmToFpgaFrame::sendLayer_ex SBoard slot4106 board132"), std::string::npos) << text;
    EXPECT_NE(text.find("sendLayer_ex end time "), std::string::npos) << text;
}

TEST_F(LayerFrames, RecomputedUnderLoadReachesTheFadeCut)
{
    struct Case {
        std::vector<uint8_t> inForce;  // port types of the inputs placed before the change
        std::vector<uint8_t> shown;    // and of those the change shows
        uint8_t cut;
    };
    // Video-channel units of the card's current and previous inputs (4K 4, dual-link 2, HD 1):
    // more than 16 run out.
    const Case cases[] = {
        {{}, {32, 32, 32, 32}, 0}, {{32, 32, 32, 32}, {17}, 1}, {{}, {17}, 0}, {{32, 32, 32, 32}, {22}, 1}};
    giveCanvas(shown);
    const auto layersOf = [](const std::vector<uint8_t>& types, uint8_t firstIdx) {
        std::vector<SOGLayerInfoData> layers;
        for (uint8_t type : types) {
            layers.push_back(layerShowing({0x1000, 0x10, firstIdx++, type}));
        }
        return layers;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.size());
        // Nothing in force, then the inputs in force placed, then the change.
        setLayers(*screen->getLayer(), {});
        engine->sendLayer_ex({ogLayer}, {shown->getBoardKey()});
        setLayers(*screen->getLayer(), layersOf(c.inForce, 0));
        engine->sendLayer_ex({ogLayer}, {shown->getBoardKey()});
        setLayers(*screen->getLayer(), layersOf(c.shown, 8));
        engine->sendLayer_ex({ogLayer}, {shown->getBoardKey()});
        EXPECT_EQ(screen->getFade()->GetUnderLoad(), c.cut);
        const auto cuts = lanFrames(CArmToFpgaFrame::setFadeinFadeoutCut_ex({screen}));
        ASSERT_EQ(cuts.size(), 2U);
        EXPECT_EQ(cuts[0][16 + 26], c.cut);
        EXPECT_EQ(cuts[1][16 + 26], c.cut);
    }
}
