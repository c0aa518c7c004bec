// The fade path: which steps a set of kinds runs for a fading screen, and how
// the change ends, by whether an output card is under load and whether the
// screen shows an OSD that rolls or is see-through.
#include "module/og/fade/CFadeProcess.h"
#include "module/og/fade/COutputGroupFade.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "runtime/message/SGroupFadeStart.h"
#include "support/ScreenLayers.h"
#include "tests/module/toFpgaFrame/LayerFrameKit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {
using Steps = std::vector<std::string>;
using Params = std::set<EFpgaParam>;
using layerkit::kMarkVideoExchange;

// The value that closes a bracket, found in the first byte after the frame header.
constexpr uint8_t kCommandBatchEnd = 0x49;

// The frames that tell an ending apart: delay entries, batch ends with their type, and the
// exchange's routing frames.
std::vector<std::string> ending(const CArmToFpgaFrame::FrameList& frames)
{
    // Other frames are left out, so an expected ending does not depend on what the layer builders
    // send in between.
    std::vector<std::string> shape;
    for (const auto& w : frames) {
        // A delay entry stands for a pause, so it is handled before the bytes are looked at.
        if (w->isDelayFrame != 0) {
            shape.push_back(fmt::format("delay {}", w->interval.toMs()));
            continue;
        }
        // The header takes 16 bytes, so index 16 is the command and index 18 the type of the batch
        // end.
        const std::vector<uint8_t> bytes = lanFrame(*w);
        if (bytes[16] == kCommandBatchEnd) {
            shape.push_back(fmt::format("batch end {}", bytes[18]));
        } else if (bytes[16] == kMarkVideoExchange) {
            shape.push_back("routing");
        }
    }
    return shape;
}

// Tells load() what to put on the screen. Under load, both the rolling text and the see-through
// picture turn the ending into a cut; without an OSD the fade still ends normally.
enum class Osd { None, Rolling, SeeThroughPicture };
}  // namespace

// One listed screen with a single card, so that card's load decides for the whole screen. The
// engine records its steps, and a marking exchange makes the routing frames recognisable.
class FadeDispatch : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        backBoard();
        card = netportCard(4106, {{0, 0}});
        ASSERT_NE(card, nullptr);
        // The screen has to be listed because the fade-start message names it only by its index.
        screen = listedScreenOf(1, {card});
        ASSERT_NE(screen, nullptr);
        engine = device()->getDeviceSimulatorHelper()->getArmToFpgaFrame();
        // The call hands back the exchange that was in place, which is kept so that TearDown can
        // return it.
        product = engine->setVideoExchangeForTesting(std::make_unique<layerkit::MarkingVideoExchange>());
        engine->setStepTraceForTesting(&steps);
    }
    void TearDown() override
    {
        // The trace is detached before the steps vector goes away.
        engine->setStepTraceForTesting(nullptr);
        engine->setVideoExchangeForTesting(std::move(product));
        // The wait and sleep hooks are static, so they would outlive this fixture. The sleep hook
        // set in one test also captures a local vector by reference.
        CFadeProcess::setWaitForTesting(nullptr);
        CArmToFpgaFrame::setFadeSleepForTesting(nullptr);
        FrameModelTest::TearDown();
    }

    // Without load, the four inputs are merely shown and just fit: 4 times 4 units fill the 16
    // channels. Under load, they are already in force when a fifth replaces them on the screen,
    // which would need 20.
    void load(bool underLoad, Osd osd)
    {
        // Four 4K inputs fill the card's 16 channels; a fifth beside them in force runs out.
        giveCanvas(card);
        card->clearLastInputPorts();  // no inputs in force from an earlier case
        std::vector<SOGLayerInfoData> fourK;
        for (uint8_t idx = 0; idx < 4; ++idx) {
            fourK.push_back(layerShowing({0x1000, 0x10, idx, 32}));
        }
        setLayers(*screen->getLayer(), fourK);
        // The order matters. The two calculations put the four inputs in force, and only then is
        // the layer swapped. If the swap came first, the fifth input would stand alone and fit.
        if (underLoad) {
            card->calAllInputParams();
            card->CalLayerAndInputFadeinFadeoutVideoChannel();
            setLayers(*screen->getLayer(), {layerShowing({0x1000, 0x10, 4, 32})});
        }
        // The text needs both its own enable and the scroll enable to count as rolling.
        if (osd == Osd::Rolling) {
            tagSOGOsdSubtitleInfo text;
            text.osdAttr.enable = 1;
            text.osdAttr.scroll.enable = 1;
            text.osdAttr.scroll.speed = 40;
            SOsdId id;
            ASSERT_TRUE(screen->getOsd()->newOsd(text, id));
        } else if (osd == Osd::SeeThroughPicture) {
            tagSOGOsdPicInfo picture;
            picture.osdAttr.type = EOsdType_Picture;
            picture.osdAttr.enable = 1;
            picture.osdAttr.transparency = 128;
            ASSERT_TRUE(screen->getOsdPic()->createOsdPicParamm(SOsdId(1), picture));
        }
    }

    // The set is taken by value because the engine empties the one it is given, and the callers'
    // table rows are constant.
    CArmToFpgaFrame::FrameList fade(Params params, bool& underLoad)
    {
        steps.clear();
        underLoad = false;
        CArmToFpgaFrame::FrameList frames = engine->SetParamToFpgaFade_ex(params, underLoad, {screen}, true);
        // Kinds that do not fade are consumed as well, so nothing is left over for a second pass.
        EXPECT_TRUE(params.empty());
        return frames;
    }

    CNetportOrFiberBoardSimulator* card = nullptr;
    std::shared_ptr<COutputGroup> screen;
    CArmToFpgaFrame* engine = nullptr;
    std::unique_ptr<CArmToFpgaViedoExchange> product;
    Steps steps;
};

// Each row is checked twice: the trace shows which steps ran, and the ending shows what was really
// put into the frame list.
TEST_F(FadeDispatch, KindsRunTheirStepsAndTheLoadAndOsdChooseTheEnding)
{
    // The block that area and layer changes share. A layer change adds setInputVideo_ex after it.
    const Steps layer = {"setVsync_ex",        "setTagCoefficient_ex",      "setBackground_ex",
                         "setScalerParam_ex",  "setInputOutputExchange_ex", "setFadeinFadeoutCut_ex",
                         "setIpcLayerInfos_ex"};
    // Kept apart from the layer block because its place depends on the load: ahead of the layers
    // normally, behind the batch end when a fade runs under load.
    const Steps routing = {"setVideoExchange_ex", "setGroupVideosrcComposition_ex"};
    // The type 2 batch end stands between two pauses of 200 ms. This ending runs even when no kind
    // fades.
    const Steps fadeEnd = {"delay 200", "setBatchEnd_ex 2", "delay 200"};
    auto join = [](std::initializer_list<Steps> parts) {
        Steps all;
        for (const Steps& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    const Steps grouping = {"setSubBoardInfoGrouping_ex"};
    struct Case {
        const char* name;
        Params params;
        bool underLoad;
        Osd osd;
        Steps steps;
        std::vector<std::string> ending;
    };
    const std::vector<std::string> normalEnd = {"delay 200", "batch end 2", "delay 200"};
    // Three endings occur. Without load it is the normal one. Load alone gives batch end 2, a 50
    // ms delay and then the routing. Load with an OSD gives batch end 0 with no delay, and the
    // routing stays in front. In the last row the routing steps run but yield no routing frame, so
    // the ending stops at the delay.
    const Case cases[] = {
        {"nothing to fade", {}, false, Osd::None, fadeEnd, normalEnd},
        {"3D parameters do not fade", {og3DParam}, false, Osd::None, fadeEnd, normalEnd},
        {"frequency multiplication alone builds nothing here", {ogFreqMult}, false, Osd::None, fadeEnd, normalEnd},
        {"an area change fades without input brightness",
         {ogVideoOutputArea},
         false,
         Osd::None,
         join({grouping, routing, layer, fadeEnd}),
         {"routing", "delay 200", "batch end 2", "delay 200"}},
        {"a layer change",
         {ogLayer},
         false,
         Osd::None,
         join({grouping, routing, layer, {"setInputVideo_ex"}, fadeEnd}),
         {"routing", "delay 200", "batch end 2", "delay 200"}},
        {"under load the routing waits behind the fade's end",
         {ogLayer},
         true,
         Osd::None,
         join({grouping, layer, {"setInputVideo_ex", "setBatchEnd_ex 2", "delay 50"}, routing}),
         {"batch end 2", "delay 50", "routing"}},
        {"under load with a rolling text the fade is cut",
         {ogLayer},
         true,
         Osd::Rolling,
         join({grouping, routing, layer, {"setInputVideo_ex", "setBatchEnd_ex 0"}}),
         {"routing", "batch end 0"}},
        {"under load with a see-through picture the fade is cut",
         {ogLayer},
         true,
         Osd::SeeThroughPicture,
         join({grouping, routing, layer, {"setInputVideo_ex", "setBatchEnd_ex 0"}}),
         {"routing", "batch end 0"}},
        {"nothing to fade under load still ends the fade",
         {},
         true,
         Osd::None,
         {"setBatchEnd_ex 2", "delay 50", "setVideoExchange_ex", "setGroupVideosrcComposition_ex"},
         {"batch end 2", "delay 50"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.underLoad, c.osd);
        // The mark is set anew for each row because a cut fade clears it.
        CFadeProcess::setWorking(screen->getOutputGroupIdx(), true);
        bool underLoad = false;
        const CArmToFpgaFrame::FrameList frames = fade(c.params, underLoad);
        EXPECT_EQ(underLoad, c.underLoad);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(ending(frames), c.ending);
        // Only the cut fade gives up the screen's fade mark.
        EXPECT_EQ(CFadeProcess::isWorking(screen->getOutputGroupIdx()), !(c.underLoad && c.osd != Osd::None));
        // load() adds an OSD but never removes one, so a leftover would turn a later row under
        // load into a cut.
        screen->getOsd()->clearOsd();
        screen->getOsdPic()->setOsds({});
    }
}

// The trace is compared as a whole, so a step that is repeated, left out or moved fails the test.
TEST_F(FadeDispatch, ThePresetLoadSetRunsEveryFadeStepOnceInOrder)
{
    // The kinds come from the engine's own preset set, so a kind added there can change the list
    // expected below.
    Params params = CArmToFpgaFrame::getParamFlagToFpgaWhenLoadPresetScene();
    params.insert(fadeStartup);
    bool underLoad = false;
    fade(params, underLoad);
    // The IP cameras' layout is worked out before anything is built.
    EXPECT_EQ(steps, (Steps{"CalIPCLayerLayoutInfoTemp",
                            "setSubBoardInfoGrouping_ex",
                            "setVideoExchange_ex",
                            "setGroupVideosrcComposition_ex",
                            "setVsync_ex",
                            "setTagCoefficient_ex",
                            "setBackground_ex",
                            "setScalerParam_ex",
                            "setInputOutputExchange_ex",
                            "setFadeinFadeoutCut_ex",
                            "setIpcLayerInfos_ex",
                            "setFreqMultArea_ex",
                            "setFreqMultParam_ex",
                            "setVideoPictureAdjust_ex",
                            "setGamutConversionCoefficient_ex",
                            "setInputVideoBright_ex",
                            "setInputVideo_ex",
                            "delay 200",
                            "setBatchEnd_ex 2",
                            "delay 200"}));
}

// The same message is handled three times: with fade and no load, with fade under load, and with
// the fade switched off.
TEST_F(FadeDispatch, AFadingScreensSceneGoesThroughTheFadePathAndOnlyUnderLoadTheSenderPauses)
{
    std::vector<std::chrono::milliseconds> pauses;
    // Records the requested pauses instead of sleeping, so the test can check their length without
    // taking that time.
    CArmToFpgaFrame::setFadeSleepForTesting([&](std::chrono::milliseconds ms) { pauses.push_back(ms); });
    // The process's own wait is replaced by nothing for the same reason.
    CFadeProcess::setWaitForTesting([](uint16_t) {});
    screen->getFade()->SetFadeinFadeoutEnable(1);
    screen->getFade()->SetFadeinFadeoutTime(500);

    Msg::SGroupFadeStart start;
    start.groupId = screen->getOutputGroupIdx();
    CFadeProcess::msgFadeStartup(start);
    // Reading the last element of an empty vector is undefined, so this has to stop the test
    // first.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "delay 200");
    EXPECT_TRUE(pauses.empty());

    load(true, Osd::None);
    steps.clear();
    CFadeProcess::msgFadeStartup(start);
    // The list was not cleared after the first run, so this proves exactly one pause over both
    // runs.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(200)});

    // A screen without fade takes the ordinary dispatcher.
    screen->getFade()->SetFadeinFadeoutEnable(0);
    steps.clear();
    CFadeProcess::msgFadeStartup(start);
    EXPECT_TRUE(std::find(steps.begin(), steps.end(), "delay 200") == steps.end());
    // The search looks for a prefix because the traced entry may carry more text after the step's
    // name.
    EXPECT_TRUE(std::find_if(steps.begin(), steps.end(), [](const std::string& s) {
                    return s.rfind("sendDisplayRelateFrames_ex", 0) == 0;
                }) != steps.end());
}

namespace {
// A screen served by two net-port cards over one canvas.
class FadeUnderLoadOfTwoCards : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        backBoard();
        cards = {netportCard(4106, {{0, 0}}), netportCard(4107, {{0, 0}})};
        ASSERT_NE(cards[0], nullptr);
        ASSERT_NE(cards[1], nullptr);
        screen = listedScreenOf(1, {cards[0], cards[1]});
        ASSERT_NE(screen, nullptr);
        // No trace or replacement exchange is installed here, so this fixture has nothing to undo
        // in a TearDown.
        engine = device()->getDeviceSimulatorHelper()->getArmToFpgaFrame();
    }
    std::array<CNetportOrFiberBoardSimulator*, 2> cards{};
    std::shared_ptr<COutputGroup> screen;
    CArmToFpgaFrame* engine = nullptr;
};
}  // namespace

// Either card may be the one that runs out of channels: the screen is under load both ways, so
// its placement drops the previous inputs on every card of the screen.
TEST_F(FadeUnderLoadOfTwoCards, OneFullCardPutsItsScreenUnderLoad)
{
    std::vector<SOGLayerInfoData> fourK;
    for (uint8_t idx = 0; idx < 4; ++idx) {
        fourK.push_back(layerShowing({0x1000, 0x10, idx, 32}));
    }
    // Each card takes one turn as the full one, so a check that looked at just the first or the
    // last card would fail in one round.
    for (std::size_t full = 0; full < cards.size(); ++full) {
        SCOPED_TRACE(cards[full]->GetSlot());
        // The full card holds four 4K inputs (16 channel units) in force; the other holds none.
        // A fifth 4K input then fits the other card alone but not the full one beside its old four.
        for (CNetportOrFiberBoardSimulator* card : cards) {
            // Both cards are reset in each round; otherwise the card filled in the first round
            // would still be full in the second.
            giveCanvas(card);
            card->clearLastInputPorts();
        }
        setLayers(*screen->getLayer(), fourK);
        // The calculation runs on the chosen card alone, while the layers belong to the shared
        // screen. That is how one card comes to hold the four inputs and the other none.
        cards[full]->calAllInputParams();
        cards[full]->CalLayerAndInputFadeinFadeoutVideoChannel();
        setLayers(*screen->getLayer(), {layerShowing({0x1000, 0x10, 4, 32})});
        // The mark left at 1 by the first round would satisfy the last check of the second,
        // whatever the engine did.
        screen->getFade()->SetUnderLoad(0);

        // An empty set is enough, since the load is worked out even when no kind has to fade.
        std::set<EFpgaParam> params;
        bool underLoad = false;
        engine->SetParamToFpgaFade_ex(params, underLoad, {screen}, true);
        EXPECT_TRUE(underLoad);
        // The result is also stored on the screen, where the fade-cut frames read it.
        EXPECT_EQ(screen->getFade()->GetUnderLoad(), 1);
    }
}
