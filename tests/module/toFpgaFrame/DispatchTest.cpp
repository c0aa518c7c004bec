// The dispatcher: which steps a set of parameter kinds runs, in which order,
// over which cards; what it adds to the set and that it leaves it empty.
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/FpgaFrameTestOutput.h"
#include "support/ScreenTestKit.h"
#include "tests/support/BoardTestKit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {
using Steps = std::vector<std::string>;
using Params = std::set<EFpgaParam>;

// Card types no product has, so that no card of another test is revived.
constexpr auto kInputType = static_cast<ESubBoardID>(0xE1);
constexpr auto kVideoType = static_cast<ESubBoardID>(0xE2);
constexpr auto kNetType = static_cast<ESubBoardID>(0xE3);
constexpr uint16_t kInputSlot = 4096;
constexpr uint16_t kVideoSlot = 4106;
constexpr uint16_t kNetSlot = 4107;
}  // namespace

// An input card with two input ports, a video output card and a net-port
// card with one output port each; both ports serve one screen. The call's keys name them in
// another order than the device's, and a card the device does not have.
class Dispatch : public boardkit::BoardModelTest {
protected:
    void SetUp() override
    {
        BoardModelTest::SetUp();
        input = putInService<CInputBoardSimulator>(kInputSlot, kInputType, BoardSet_Input);
        video = putInService<CVideoOutputBoardSimulator>(kVideoSlot, kVideoType, BoardSet_Output);
        net = putInService<CNetportBoardSimulator>(kNetSlot, kNetType, BoardSet_Output);
        ASSERT_TRUE(input && video && net);
        input->createPortSimulator<CInputPortSimulator>(EVideoPortType{17}, SAllChipIdx(0), SFpgaChipPort(0), input);
        // The second port has to be told its index on the card. With two ports, a step that runs
        // per input port shows twice in the trace, as setInputVideoEDID_ex does.
        input->createPortSimulator<CInputPortSimulator>(EVideoPortType{17}, SAllChipIdx(0), SFpgaChipPort(1), input)
            ->setPortIdxToBoard(1);
        videoPort = video->createPortSimulator<COutputPortSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(0));
        netPort = net->createPortSimulator<COutputPortSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(1));
        screen = screenkit::listedScreen(SScreenGroupId(1));
        screenkit::serveScreen(videoPort, screen);
        screenkit::serveScreen(netPort, screen);
        engine = device()->getDeviceSimulatorHelper()->getArmToFpgaFrame();
        ASSERT_NE(engine, nullptr);
        // The engine appends the name of each traced step to this vector, with slot and type where
        // the step concerns a card. It is given a pointer to a fixture member, so TearDown has to
        // take it back.
        engine->setStepTraceForTesting(&steps);
    }
    void TearDown() override
    {
        // The engine belongs to the device and holds a pointer to steps, which dies with the
        // fixture, so the pointer is cleared here, before the base class tears down.
        engine->setStepTraceForTesting(nullptr);
        BoardModelTest::TearDown();
    }

    // Runs the dispatcher; the set must come back empty.
    Steps dispatch(Params params, bool bPowon, const std::list<SBoard>& keys)
    {
        // The engine appends, so the steps of an earlier call in the same test would otherwise
        // stand in front. The set was passed by value: the dispatcher empties this copy, and the
        // caller's set stays intact.
        steps.clear();
        engine->SetParamToFpga_ex(params, keys, bPowon);
        EXPECT_TRUE(params.empty());
        return steps;
    }
    Steps dispatch(Params params, bool bPowon = false) { return dispatch(std::move(params), bPowon, keys()); }
    // The screen (a 1280 x 720 canvas) maps the first port of `card` as 1280 x 720; the card's EDID
    // has that size already unless `changes`, so the screen's EDID check changes the card's EDID or
    // finds nothing to do.
    static void edidCheckWill(const std::shared_ptr<COutputGroup>& s, CVideoOutputBoardSimulator* card, bool changes)
    {
        s->getLayer()->SetOGCanvasSize({1280, 720});
        s->getOutputPort()->SetOGOutputPortJoint({1, 1, 1, 1});
        // The tests call this once per case with the same screen, so the area is added the first
        // time and kept afterwards; a second copy would map the port twice.
        if (s->getOutputPort()->getOutputPortCnt() == 0) {
            const uint8_t port = card->getPortSimulators<COutputPortSimulator*>().front()->GetPortIdxToBoard();
            s->getOutputPort()->addOutputPortArea(tagSOutputPortArea{
                {card->GetSlot(), static_cast<uint8_t>(card->GetBoardType()), 0, 0, port}, {0, 0, 1280, 720}});
        }
        // Starts from the card's present record and replaces width and height alone. 1920 x 1080
        // differs from the mapped 1280 x 720, which gives the check something to change.
        tagSAnsVobVideoEDIDData edid = card->getVideoEDID();
        edid.edid.width = changes ? 1920 : 1280;
        edid.edid.height = changes ? 1080 : 720;
        card->SetEDID(edid);
    }
    std::list<SBoard> keys() const
    {
        // The net-port card comes first here, while the device lists input, video, net. That tells
        // steps that follow the call's keys from steps that walk the device's cards. No card sits
        // at 4200, so a step that names it takes the keys unfiltered.
        return {SBoard{kNetSlot, kNetType}, SBoard{kInputSlot, kInputType}, SBoard{kVideoSlot, kVideoType},
                SBoard{4200, kNetType}};
    }

    RecordingFpgaOutput out;
    CInputBoardSimulator* input = nullptr;
    CVideoOutputBoardSimulator* video = nullptr;
    CNetportOrFiberBoardSimulator* net = nullptr;
    COutputPortSimulator* videoPort = nullptr;
    COutputPortSimulator* netPort = nullptr;
    std::shared_ptr<COutputGroup> screen;
    CArmToFpgaFrame* engine = nullptr;
    Steps steps;
};

TEST_F(Dispatch, EachKindRunsItsStepsInTheFixedOrder)
{
    const std::string in = "4096/0xe1", vid = "4106/0xe2", netCard = "4107/0xe3";
    // The screens of the call are worked out for every call, once per output card.
    const Steps screens = {"calculate3DParam " + vid, "calculate3DParam " + netCard};
    const std::string pll = "setPLLConfig_ex_vora_5345_03_default";
    // Puts the steps that work out the screens in front of a case's own. Cases in which something
    // runs earlier, such as the input EDID or the power-on PLL defaults, spell out the complete
    // trace instead.
    auto with = [&](Steps middle) {
        Steps all = screens;
        all.insert(all.end(), middle.begin(), middle.end());
        return all;
    };
    struct Case {
        Params params;
        // Power-on changes the outcome for the same kinds: it adds the PLL step in front and holds
        // back the background picture steps.
        bool bPowon;
        Steps expected;
    };
    // The braces hold the kinds as numbers, as the set contains them at that step. They come out
    // ascending however a case lists them, because a std::set orders its elements. A step without
    // a card after its name runs once for the call, and one with slot and type runs once for each
    // card shown. setNetportBackup_ex differs: it is a single step that lists all its cards.
    const Case cases[] = {
        {{}, false, with({"sendDisplayRelateFrames_ex {}"})},
        // Kinds that build nothing pass through to the display frames only.
        {{reserved1, reserved11, reserved13, ogOutputEdid, ogDelete, ogZeroDelay, ogVirtualPixel, reserved78},
         false,
         with({"sendDisplayRelateFrames_ex {1,11,13,17,29,36,39,78}"})},
        {{ogOutputBitWidth, ogTestMode, ogOsd}, false, with({"sendDisplayRelateFrames_ex {5,28,34}"})},
        {{ogOutputPortPos}, false, with({"sendLayer_ex", "sendDisplayRelateFrames_ex {0}"})},
        {{hotStandby, inputClip, ipcCamera}, false, with({"sendLayer_ex", "sendDisplayRelateFrames_ex {42,43,70}"})},
        {{ogLayer}, false, with({"sendLayer_ex", "sendDisplayRelateFrames_ex {20}", "setInputVideo_ex"})},
        {{ipcLayerLayout},
         false,
         with({"CalIPCLayerLayoutInfoTemp", "sendLayer_ex", "sendDisplayRelateFrames_ex {71}"})},
        {{og3DEnable},
         false,
         with({"sendLayer_ex", "sendDisplayRelateFrames_ex {30}", "setInputVideo_ex", "setBatchStart_ex", "enable3D_ex",
               "setFreqMultParam_ex", "setOutputPortArea_ex", "setFreqMultArea_ex", "set3DParam_ex", "setBatchEnd_ex",
               "setEchoSample"})},
        // Brightness: input cards, then net ports, then video output cards.
        {{ogBrightness},
         false,
         with({"sendDisplayRelateFrames_ex {23}", "setInputVideoBright_ex " + in, "setNetportBright_ex",
               "setOutputVideoBright_ex " + vid})},
        {{inputBrightness}, false, with({"sendDisplayRelateFrames_ex {50}", "setInputVideoBright_ex " + in})},
        {{ogOutputArea},
         false,
         with({"sendLayer_ex", "sendDisplayRelateFrames_ex {16}", "setInputVideoBright_ex " + in, "setNetportBright_ex",
               "setOutputVideoBright_ex " + vid})},
        // Balance goes to every card in the device's order; grey range to
        // every key in the call's order, the unknown one included.
        {{inputBalance},
         false,
         with({"sendDisplayRelateFrames_ex {54}", "setBalance_ex " + in, "setBalance_ex " + vid,
               "setBalance_ex " + netCard})},
        {{inputGrayRangeExtend},
         false,
         with({"sendDisplayRelateFrames_ex {49}", "setGrayRangeExtend_ex " + netCard, "setGrayRangeExtend_ex " + in,
               "setGrayRangeExtend_ex " + vid, "setGrayRangeExtend_ex 4200/0xe3"})},
        {{ogPictureAdjust}, false, with({"sendDisplayRelateFrames_ex {48}", "setVideoPictureAdjust_ex " + in})},
        // One EDID per input port, before the screens are worked out.
        {{inputEdid},
         false,
         {"setInputVideoEDID_ex " + in, "setInputVideoEDID_ex " + in, screens[0], screens[1],
          "sendDisplayRelateFrames_ex {44}"}},
        {{ogColorGamut, ogOutputHdr},
         false,
         with({"sendDisplayRelateFrames_ex {24,25}", "setGamutConversionCoefficient_ex", "setOutputVideoHDR_ex"})},
        {{ogLayoutConnectionEnable, ogLayoutConnectionData},
         false,
         with({"sendDisplayRelateFrames_ex {2,3}", "setLayoutConnectionData_ex", "EnableLayoutConnection_ex"})},
        {{ipBoardNetwork}, false, with({"sendDisplayRelateFrames_ex {68}", "setIpBoardNetwork_ex"})},
        {{netportBackup, outputPortDisable},
         false,
         with({"sendDisplayRelateFrames_ex {10,22}",
               "setNetportBackup_ex " + netCard + " " + in + " " + vid + " 4200/0xe3", "setDisableOutputPort_ex"})},
        {{previewEchoParam, previewEchoMode},
         false,
         with({"sendDisplayRelateFrames_ex {62,67}", "setEchoParam_ex", "setPreviewEchoMode"})},
        {{previewLayout, previewEchoLayout, previewDisplayMode, previewEchoName},
         false,
         with({"sendDisplayRelateFrames_ex {63,64,65,66}", "setPreviewSample", "sendPreviewLayout", "setEchoSample",
               "sendEchoLayout", "sendDisplayMode", "sendEchoName"})},
        {{ogFade}, false, with({"sendDisplayRelateFrames_ex {41}", "setFadeinFadeout"})},
        // Background pictures are sent at once, except at power-on.
        {{ogBackgroundImage, ogBackgroundImageData},
         false,
         with({"sendDisplayRelateFrames_ex {72,73}", "sendBackGroundImageParamAndData", "sendBackGroundImageParam"})},
        {{ogBackgroundImage}, true, {pll, screens[0], screens[1], "sendDisplayRelateFrames_ex {72}"}},
        {{ogBackgroundImageData}, true, {pll, screens[0], screens[1], "sendDisplayRelateFrames_ex {73}"}},
        // At power-on the PLL defaults come first.
        {{}, true, {pll, screens[0], screens[1], "sendDisplayRelateFrames_ex {}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kinds " << testing::PrintToString(c.params) << " bPowon " << c.bPowon);
        // The whole trace is compared, so a step too many, one missing or one out of place fails
        // the case.
        EXPECT_EQ(dispatch(c.params, c.bPowon), c.expected);
    }
}

TEST_F(Dispatch, PowerOnSetRunsEveryStepOnceInOrder)
{
    const std::string in = "4096/0xe1", vid = "4106/0xe2", netCard = "4107/0xe3";
    // ogOsd is not in the power-on set and has no step of its own, so adding it must change
    // nothing but the list of kinds that the display step prints.
    Params params = CArmToFpgaFrame::getPowerOnParamFlag();
    params.insert(ogOsd);
    std::string kinds;
    for (EFpgaParam p : params) {
        kinds += (kinds.empty() ? "" : ",") + std::to_string(p);
    }
    std::string outputCards;
    // The device's own list of output cards, in its order and written as the trace writes them,
    // for example 4106/0xe2. It is read from the device because the power-on backup step does not
    // go by the keys of the call.
    for (const SBoard& key : device()->getSubBoardSimulatorsKey<COutputBoardSimulator*>(1)) {
        outputCards += fmt::format(" {}/{:#04x}", key.slot, static_cast<unsigned>(key.type));
    }
    // Several kinds ask for the same step, brightness for instance, yet the step runs once for the
    // whole set. setEchoSample is the exception: it follows the 3D batch and comes again before
    // the echo layout. The background picture steps are absent although ogBackgroundImageData is
    // in the set, because power-on holds them back.
    const Steps expected = {
        "setPLLConfig_ex_vora_5345_03_default",
        "calculate3DParam " + vid,
        "calculate3DParam " + netCard,
        "CalIPCLayerLayoutInfoTemp",
        "sendLayer_ex",
        "sendDisplayRelateFrames_ex {" + kinds + "}",
        "setIpBoardNetwork_ex",
        "setBalance_ex " + in,
        "setBalance_ex " + vid,
        "setBalance_ex " + netCard,
        "setVideoPictureAdjust_ex " + in,
        "setGamutConversionCoefficient_ex",
        "setOutputVideoHDR_ex",
        "setInputVideoBright_ex " + in,
        "setNetportBright_ex",
        "setOutputVideoBright_ex " + vid,
        "setLayoutConnectionData_ex",
        "EnableLayoutConnection_ex",
        "setGrayRangeExtend_ex " + netCard,
        "setGrayRangeExtend_ex " + in,
        "setGrayRangeExtend_ex " + vid,
        "setGrayRangeExtend_ex 4200/0xe3",
        "setNetportBackup_ex" + outputCards,
        "setInputVideo_ex",
        "setBatchStart_ex",
        "enable3D_ex",
        "setFreqMultParam_ex",
        "setOutputPortArea_ex",
        "setFreqMultArea_ex",
        "set3DParam_ex",
        "setBatchEnd_ex",
        "setEchoSample",
        "setEchoParam_ex",
        "setPreviewEchoMode",
        "setPreviewSample",
        "sendPreviewLayout",
        "setEchoSample",
        "sendEchoLayout",
        "sendDisplayMode",
        "sendEchoName",
        "setFadeinFadeout",
    };
    EXPECT_EQ(dispatch(params, true), expected);
    // The net-port backup of power-on reaches every output card of the device,
    // also one the call does not name.
    EXPECT_NE(outputCards.find(vid), std::string::npos);
    EXPECT_NE(outputCards.find(netCard), std::string::npos);
    // The one key is an input card, so no calculate3DParam step runs and the trace is PLL
    // defaults, display frames, then the backup at index 2. That step still lists the output cards
    // of the device.
    EXPECT_EQ(dispatch({netportBackup}, true, {SBoard{kInputSlot, kInputType}}).at(2),
              "setNetportBackup_ex" + outputCards);
}

// A video-output screen whose cards' EDIDs had to change gets the output
// timing (59) added before anything reads the set; a net-port screen, a card
// without a screen or an unchanged EDID adds nothing.
TEST_F(Dispatch, ChangedOutputEdidAddsTheOutputTiming)
{
    struct Case {
        const char* what;
        uint8_t screenType;
        bool edidChanged;
        bool cardHasScreen;
        bool timingAdded;
    };
    const Case cases[] = {
        {"video-output screen, EDID changed", 0, true, true, true},
        {"video-output screen, EDID unchanged", 0, false, true, false},
        {"net-port screen", 1, true, true, false},
        {"card without a screen", 0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse one screen and one card, so type, EDID and port binding are all set
        // anew; the check in the case before may already have changed the EDID.
        screen->getBasePara()->SetOGScreenType(static_cast<EOgScreenType>(c.screenType));
        edidCheckWill(screen, video, c.edidChanged);
        screenkit::serveScreen(videoPort, c.cardHasScreen ? screen : nullptr);
        screenkit::serveScreen(netPort, c.cardHasScreen ? screen : nullptr);
        const Steps got = dispatch({}, false, {SBoard{kVideoSlot, kVideoType}});
        const std::string display = c.timingAdded ? "sendDisplayRelateFrames_ex {59}" : "sendDisplayRelateFrames_ex {}";
        // An empty set starts no step after the display frames, so they come last, and the 59 in
        // the braces shows that the timing was added before they were built. The added kind brings
        // no step of its own.
        EXPECT_EQ(got.back(), display);
        // One calculate3DParam for the single card named plus the display step make 2. A card
        // without a screen has no calculate3DParam, which leaves 1.
        EXPECT_EQ(got.size(), c.cardHasScreen ? 2u : 1u);
    }
}

// With two video-output screens in the call, either one whose cards' EDIDs had to change adds the
// output timing, whichever its place: no screen's answer overrides another's.
TEST_F(Dispatch, EveryVideoOutputScreenOfTheCallIsAskedForChangedEdids)
{
    constexpr uint16_t kSecondSlot = 4108;
    auto* second = putInService<CVideoOutputBoardSimulator>(kSecondSlot, kVideoType, BoardSet_Output);
    ASSERT_NE(second, nullptr);
    auto other = screenkit::listedScreen(SScreenGroupId(2));
    screenkit::serveScreen(
        second->createPortSimulator<COutputPortSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(2)), other);
    screen->getBasePara()->SetOGScreenType(OgScreenType_VideoPort);
    other->getBasePara()->SetOGScreenType(OgScreenType_VideoPort);
    struct Case {
        const char* what;
        bool firstChanged;
        bool secondChanged;
    };
    const Case cases[] = {
        {"neither", false, false}, {"the first", true, false}, {"the second", false, true}, {"both", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both EDIDs are set up again for each case, since a check that found a difference has
        // changed the card's EDID.
        edidCheckWill(screen, video, c.firstChanged);
        edidCheckWill(other, second, c.secondChanged);
        const Steps got = dispatch({}, false, {SBoard{kVideoSlot, kVideoType}, SBoard{kSecondSlot, kVideoType}});
        ASSERT_FALSE(got.empty());
        // One changed screen is enough. The case with the first changed fails if the later screen
        // overwrites the earlier answer, and the case with the second changed fails if the asking
        // stops at the first screen.
        EXPECT_EQ(got.back(), c.firstChanged || c.secondChanged ? "sendDisplayRelateFrames_ex {59}"
                                                                : "sendDisplayRelateFrames_ex {}");
    }
}

TEST_F(Dispatch, CallLogsItsEnd)
{
    // The capture has to exist before the call, or the end message would be missed. The
    // factory-reset set takes the call through 55 kinds before that message is due.
    FpgaLogCapture log;
    dispatch(CArmToFpgaFrame::getParamFlagToFpgaWhenResetFactory());
    EXPECT_NE(log.text().find("SetParamToFpga end"), std::string::npos);
}

TEST(ParamFlagSets, TheFixedSetsDifferAsDocumented)
{
    const Params input = CArmToFpgaFrame::getInputBoardPowerOnParamFlag();
    const Params powerOn = CArmToFpgaFrame::getPowerOnParamFlag();
    const Params preset = CArmToFpgaFrame::getParamFlagToFpgaWhenLoadPresetScene();
    const Params reset = CArmToFpgaFrame::getParamFlagToFpgaWhenResetFactory();

    // The sizes fit the differences below: 61 - 11 + 5 = 55. A kind added to the power-on or the
    // reset set changes a count here and, unless it goes into both, one of the difference lists as
    // well.
    EXPECT_EQ(input.size(), 19u);
    EXPECT_EQ(powerOn.size(), 61u);
    EXPECT_EQ(reset.size(), 55u);
    // std::includes needs sorted ranges, which a std::set gives. What an input card gets at
    // power-on has to stay a subset of the general power-on set.
    EXPECT_TRUE(std::includes(powerOn.begin(), powerOn.end(), input.begin(), input.end()));
    EXPECT_EQ(preset, (Params{ogCanvas, ogLayer, ogBrightness, ogColorGamut, og3DEnable, ogPictureAdjust,
                              inputBrightness, ipcLayerLayout}));

    // std::set_difference works in one direction, so it is run both ways: 11 kinds are in the
    // power-on set alone and 5 in the reset set alone, with 50 shared.
    Params onlyPowerOn, onlyReset;
    std::set_difference(powerOn.begin(), powerOn.end(), reset.begin(), reset.end(),
                        std::inserter(onlyPowerOn, onlyPowerOn.end()));
    std::set_difference(reset.begin(), reset.end(), powerOn.begin(), powerOn.end(),
                        std::inserter(onlyReset, onlyReset.end()));
    EXPECT_EQ(onlyPowerOn, (Params{ogOutputHdr, og3DParam, og3DRightEyePos, ogFade, outputVideoTiming, pllConfig,
                                   ipBoardNetwork, inputReserved69, ipcCamera, ipcLayerLayout, ogBackgroundImageData}));
    EXPECT_EQ(onlyReset, (Params{outputPortDisable, ogEnable, reserved33, ogOsd, inputEdid}));

    // Each call hands out a set of its own.
    Params first = CArmToFpgaFrame::getPowerOnParamFlag();
    // Emptying this set must leave the next call's result whole, so a caller can hand its set to
    // the dispatcher, which clears what it is given.
    first.clear();
    EXPECT_EQ(CArmToFpgaFrame::getPowerOnParamFlag(), powerOn);
}
