// The display-related sequence of a parameter change, the fade settings with
// their copies to the back board, the fade cuts, and the host's debug frames.
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/toFpgaFrame/CA2FBackgroundImgFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdParam.h"
#include "tests/module/toFpgaFrame/LayerFrameKit.h"

#include <gtest/gtest.h>

using namespace framekit;

namespace {
using Steps = std::vector<std::string>;

// Command 0x48 opens a bracket and 0x49 closes it. The type goes into the third body byte: 0 for
// the outer bracket, 3 for the one around the OSD step.
Bytes batch(uint8_t command, uint8_t screenIdx, uint8_t type = 0)
{
    return onWire(frame(kBackSlot, 0xF1, 1, screenIdx, 0, {command, 0, type, 0, 0, 0, 0, 0}));
}

// The card's frame and its back-board copy differ only in slot and board type, so one helper
// describes both. The copy uses 0xF1 for each.
Bytes fadeFrame(uint16_t slot, uint8_t boardType, uint8_t screenIdx, uint8_t enable, uint8_t units)
{
    Bytes body(43, 0);
    body[0] = 0x86;
    // The enable flag is expected in two neighbouring bytes, so a builder that fills just one of
    // them fails the comparison.
    body[6] = enable;
    body[7] = enable;
    body[10] = units;
    return frame(slot, boardType, 1, screenIdx, 0, body);
}

// Unlike the fade settings, this frame carries 0 for the screen index, so the slot alone tells two
// cards' frames apart.
Bytes cutFrame(uint16_t slot, uint8_t cut)
{
    Bytes body(43, 0);
    body[0] = 0x66;
    body[1] = 0x09;
    body[26] = cut;
    return frame(slot, 0x84, 0, 0, 0, body);
}
}  // namespace

// Two net-port cards share screen 2 beside a back board. The engine writes the names of its steps
// into the steps vector, so a test can check the order of calls even where no frame comes out.
class DisplayFrames : public FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        back = backBoard();
        card = netportCard(4106, {{0, 0}});
        other = netportCard(4107, {{0, 0}});
        ASSERT_TRUE(back && card && other);
        screen = screenOf(2, {card, other});
        engine = device()->getDeviceSimulatorHelper()->getArmToFpgaFrame();
        ASSERT_NE(engine, nullptr);
        // The engine keeps appending to this vector, so a test clears it before each run it wants
        // to compare.
        engine->setSequenceTraceForTesting(&steps);
    }
    void TearDown() override
    {
        // The vector dies with the fixture, so the engine has to let go of its address first.
        engine->setSequenceTraceForTesting(nullptr);
        FrameModelTest::TearDown();
    }

    CBackBoardSimulator* back = nullptr;
    CNetportOrFiberBoardSimulator* card = nullptr;
    CNetportOrFiberBoardSimulator* other = nullptr;
    std::shared_ptr<COutputGroup> screen;
    CArmToFpgaFrame* engine = nullptr;
    Steps steps;
};

// The expected frames come from the same static builders that the engine calls. The comparison
// therefore covers choice, order and bracketing, and leaves the builders' bodies to their own
// tests.
TEST_F(DisplayFrames, EachKindAddsItsBuildersInsideOneBracket)
{
    // This is a bare key with no simulated card behind it here. The two timing cases use it to
    // show the extra link-mode step.
    const SBoard hdbtOut{4110, static_cast<ESubBoardID>(0xA8)};
    const std::list<SBoard> keys{card->getBoardKey()};
    const Bytes start = batch(0x48, 2), end = batch(0x49, 2);
    const Bytes enable = onWire(frame(4106, 0x84, 1, 2, 0, {0x81, 0}));
    // 3D output reaches the area, frequency-multiplication and 3D builders, in this order, inside
    // the bracket (their bodies are those builders' own concern).
    std::vector<Bytes> threeD{start};
    // A braced list is evaluated from left to right, so this order is also the expected order of
    // the frames.
    for (const auto& built : {CArmToFpgaFrame::setOutputPortArea_ex(keys),
                              CArmToFpgaFrame::setFreqMultArea_ex(keys, 0xFF), CArmToFpgaFrame::enable3D_ex(keys),
                              CArmToFpgaFrame::set3DParam_ex(keys), CArmToFpgaFrame::setFreqMultParam_ex(keys)}) {
        // An empty result would drop the builder from the expected sequence without notice, and
        // the comparison would then say nothing about its place.
        ASSERT_FALSE(built.empty());
        const std::vector<Bytes> bytes = lanFrames(built);
        threeD.insert(threeD.end(), bytes.begin(), bytes.end());
    }
    threeD.push_back(end);
    // The same for what the bit width and the real-time display functions build.
    const auto bracketed = [&](std::initializer_list<CArmToFpgaFrame::FrameList> built) {
        // Joins the lists in the order given and adds one opening and one closing frame around the
        // whole, not around each list.
        std::vector<Bytes> frames{start};
        for (const auto& list : built) {
            const std::vector<Bytes> bytes = lanFrames(list);
            frames.insert(frames.end(), bytes.begin(), bytes.end());
        }
        frames.push_back(end);
        return frames;
    };
    // The builder is listed twice because each of the two bit-width kinds runs it. The engine does
    // not merge them.
    const std::vector<Bytes> bitWidth =
        bracketed({CArmToFpgaFrame::setOGOutputBitWidth_ex(keys), CArmToFpgaFrame::setOGOutputBitWidth_ex(keys)});
    const std::vector<Bytes> realTime =
        bracketed({CArmToFpgaFrame::setTestMode_ex(keys), CArmToFpgaFrame::setTestModeRgb_ex(keys),
                   CArmToFpgaFrame::setTrimming_ex(keys), CArmToFpgaFrame::setCameraCorrect_ex(keys)});
    // The OSD step switches the card's OSD layer off (no display shown), with its back-board copy.
    const std::vector<Bytes> osdOff = lanFrames(CArmToFpgaFrameOsdParam::setOsdParam_ex(keys));
    // One frame for the card and one for the back board.
    ASSERT_EQ(osdOff.size(), 2u);
    // The OSD step sits in a type 3 bracket nested in the outer type 0 one, which makes six
    // frames: two opening, two OSD, two closing.
    std::vector<Bytes> osd{start, batch(0x48, 2, 3)};
    osd.insert(osd.end(), osdOff.begin(), osdOff.end());
    osd.push_back(batch(0x49, 2, 3));
    osd.push_back(end);
    // The background-picture parameters of the card (no picture: not shown) and their back-board copy.
    const std::vector<Bytes> background = bracketed({CA2FBackgroundImgFrame::backgroundImageParam_ex(keys, 0)});
    // The counts include the two bracket frames: 4 means two built frames and 9 means seven. They
    // keep a comparison from passing because a builder gave nothing.
    ASSERT_EQ(bitWidth.size(), 4u);
    ASSERT_EQ(realTime.size(), 9u);
    ASSERT_EQ(background.size(), 4u);
    // The steps do not name the outer bracket, which shows only in the frames. A setBatchStart_ex
    // in the steps is therefore always an inner one, as in the video output area case with one
    // such step but two opening frames.
    struct Case {
        const char* name;
        std::set<EFpgaParam> params;
        bool bPowon;
        std::list<SBoard> keys;
        Steps steps;
        std::vector<Bytes> frames;
    };
    // An empty set gives no steps and not even an empty bracket. The timing cases also expect no
    // frames, so there the step trace alone proves that something ran.
    const Case cases[] = {
        {"nothing", {}, false, keys, {}, {}},
        {"enable", {ogEnable}, false, keys, {"enableScreen_ex"}, {start, enable, end}},
        {"freeze",
         {ogFreeze},
         false,
         keys,
         {"setFreezeScreen_ex"},
         {start, onWire(frame(4106, 0x84, 1, 2, 0, {0x26, 0})), end}},
        // The output-video areas get a bracket of their own inside the outer one.
        {"video output area",
         {ogVideoOutputArea},
         false,
         keys,
         {"setIT6615IOParam_ex", "setOutputVideoTiming_ex", "setPLLConfig_ex", "sendHdbtRelateFrames_ex",
          "setBatchStart_ex", "setOutputVideoArea_ex", "setBatchEnd_ex"},
         {start, start, end, end}},
        // At power-on an HDBaseT card's link mode goes before its own frames.
        {"timing at power-on",
         {outputVideoTiming},
         true,
         {card->getBoardKey(), hdbtOut},
         {"setIT6615IOParam_ex", "setOutputVideoTiming_ex", "setPLLConfig_ex", "sendHdbtRelateFrames_ex",
          "setFiberOutputMode_ex", "sendHdbtRelateFrames_ex"},
         {}},
        {"timing after power-on",
         {outputVideoTiming},
         false,
         {card->getBoardKey(), hdbtOut},
         {"setIT6615IOParam_ex", "setOutputVideoTiming_ex", "setPLLConfig_ex", "sendHdbtRelateFrames_ex",
          "sendHdbtRelateFrames_ex"},
         {}},
        {"3D",
         {og3DEnable},
         false,
         keys,
         {"setOutputPortArea_ex", "setFreqMultArea_ex", "enable3D_ex", "set3DParam_ex", "setFreqMultParam_ex"},
         threeD},
        {"bit width twice",
         {ogOutputBitWidth, ogBoardBitWidth},
         false,
         keys,
         {"setOGOutputBitWidth_ex", "setOGOutputBitWidth_ex"},
         bitWidth},
        {"test pattern, trimming, camera",
         {ogTestMode, ogTrimming, ogCameraCorrect},
         false,
         keys,
         {"setTestMode_ex", "setTestModeRgb_ex", "setTrimming_ex", "setCameraCorrect_ex"},
         realTime},
        {"osd", {ogOsd}, false, keys, {"setBatchStart_ex", "setOsdParam_ex", "setBatchEnd_ex"}, osd},
        {"background picture", {ogBackgroundImage}, false, keys, {"backgroundImageParam_ex"}, background},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The trace also has to be emptied here because the cases share one vector.
        steps.clear();
        // This call fills the trace, so the check of the steps has to come after it.
        EXPECT_EQ(lanFrames(engine->sendDisplayRelateFrames_ex(c.params, c.keys, c.bPowon)), c.frames);
        EXPECT_EQ(steps, c.steps);
    }
}

// Each kind that moves the output-port areas brings them alone, with the areas and
// frequency-multiplication builders that the same kind brings: no kind depends on another in the set.
TEST_F(DisplayFrames, EachAreaKindAloneBringsTheOutputPortAreas)
{
    // Shared by the three kinds that need both area builders but none of the parameter builders.
    const Steps freqMultAreas{"setOutputPortArea_ex", "setFreqMultArea_ex"};
    struct Case {
        EFpgaParam kind;
        Steps steps;
    };
    // The output area is the one kind here that also sends the video areas, and those come in
    // their own inner bracket.
    const Case cases[] = {
        {ogFreqMult, {"setOutputPortArea_ex", "setFreqMultArea_ex", "setFreqMultParam_ex"}},
        {ogNetPortArea, {"setOutputPortArea_ex"}},
        {ogOutputArea, {"setOutputPortArea_ex", "setBatchStart_ex", "setOutputVideoArea_ex", "setBatchEnd_ex"}},
        {ogCanvas, freqMultAreas},
        {ogFreqMultFrame, freqMultAreas},
        {og3DEnable,
         {"setOutputPortArea_ex", "setFreqMultArea_ex", "enable3D_ex", "set3DParam_ex", "setFreqMultParam_ex"}},
        {og3DRightEyePos, freqMultAreas},
    };
    const std::list<SBoard> keys{card->getBoardKey()};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        steps.clear();
        // The set holds a single kind, so no other kind can supply a step it should bring itself.
        // The frames are dropped because the trace answers the question.
        engine->sendDisplayRelateFrames_ex({c.kind}, keys, false);
        EXPECT_EQ(steps, c.steps);
    }
}

// The settings are read from the screen that the cards belong to. Each card's frame is followed at
// once by its back-board copy, so the copies are not gathered at the end.
TEST_F(DisplayFrames, FadeSettingsGoToEachCardAndThenToTheBackBoard)
{
    struct Case {
        uint16_t timeMs;
        uint8_t units;
    };
    // Tenths of a second, clamped to what the byte holds rather than wrapped.
    const Case cases[] = {{0, 0}, {99, 0}, {1500, 15}, {25599, 255}, {25600, 255}, {30000, 255}, {65535, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeMs);
        screen->getFade()->SetFadeinFadeoutEnable(1);
        screen->getFade()->SetFadeinFadeoutTime(c.timeMs);
        const std::vector<Bytes> expected = {fadeFrame(4106, 0x84, 2, 1, c.units), fadeFrame(0xF1, 0xF1, 2, 1, c.units),
                                             fadeFrame(4107, 0x84, 2, 1, c.units),
                                             fadeFrame(0xF1, 0xF1, 2, 1, c.units)};
        // The keys are passed with 4107 first, yet 4106 is expected first: the order of the frames
        // does not follow the caller's list.
        EXPECT_EQ(
            lanFrames(CArmToFpgaFrame::setFadeinFadeout(std::list<SBoard>{other->getBoardKey(), card->getBoardKey()})),
            expected);
    }
}

// The overload by id finds a screen only once the device lists it. The same id gives nothing
// before the listing and four frames after it.
TEST_F(DisplayFrames, FadeSettingsOfAScreenById)
{
    // Created but put on no screen, for the last check.
    auto* loose = netportCard(4108, {{0, 0}});
    ASSERT_NE(loose, nullptr);
    EXPECT_TRUE(CArmToFpgaFrame::setFadeinFadeout(SScreenGroupId(6)).empty()) << "the device does not know the screen";
    const auto listed = listedScreenOf(6, {card, other});
    ASSERT_NE(listed, nullptr);
    listed->getFade()->SetFadeinFadeoutEnable(1);
    listed->getFade()->SetFadeinFadeoutTime(500);
    // The frames carry screen 6 although SetUp had put the same cards on screen 2. The 500 ms
    // become 5 units.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setFadeinFadeout(SScreenGroupId(6))),
              (std::vector<Bytes>{fadeFrame(4106, 0x84, 6, 1, 5), fadeFrame(0xF1, 0xF1, 6, 1, 5),
                                  fadeFrame(4107, 0x84, 6, 1, 5), fadeFrame(0xF1, 0xF1, 6, 1, 5)}));
    EXPECT_TRUE(CArmToFpgaFrame::setFadeinFadeout(SScreenGroupId(3)).empty());
    // A card of no screen gets nothing.
    EXPECT_TRUE(CArmToFpgaFrame::setFadeinFadeout(std::list<SBoard>{loose->getBoardKey()}).empty());
}

// Separate from DisplayFrames because that fixture's SetUp adds a back board.
class FadeWithoutBackBoard : public FrameModelTest {};

// Without a back board the card's own frame is left out too, not just the copy.
TEST_F(FadeWithoutBackBoard, NoFrameAtAll)
{
    auto* card = netportCard(4106, {{0, 0}});
    ASSERT_NE(card, nullptr);
    auto screen = screenOf(2, {card});
    // With the fade switched on, the empty result cannot be put down to a screen that does not
    // fade.
    screen->getFade()->SetFadeinFadeoutEnable(1);
    EXPECT_TRUE(CArmToFpgaFrame::setFadeinFadeout(std::list<SBoard>{card->getBoardKey()}).empty());
}

// The cut byte is 1 when the screen is under load or its layer value is exactly 1.
TEST_F(DisplayFrames, FadeCutCarriesUnderLoadOrAMutuallyExclusiveLayer)
{
    struct Case {
        uint8_t underLoad;
        uint8_t mutexLayer;
        uint8_t cut;
    };
    // The row with layer value 2 shows that a value other than 1 does not count as a mutually
    // exclusive layer. The last row is cut by the load alone.
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {0, 2, 0}, {1, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.underLoad) << "/" << int(c.mutexLayer));
        screen->getFade()->SetUnderLoad(c.underLoad);
        screen->getFade()->setIsExistMutexLayer(c.mutexLayer);
        // The null screen is skipped, so the two frames are those of the real screen's two cards.
        // No back-board copy is sent for the cut.
        const auto frames = lanFrames(CArmToFpgaFrame::setFadeinFadeoutCut_ex({nullptr, screen}));
        ASSERT_EQ(frames.size(), 2U);
        // The screen's card set is ordered by the cards' addresses.
        const bool cardFirst = static_cast<COutputBoardSimulator*>(card) < static_cast<COutputBoardSimulator*>(other);
        // The addresses can differ from run to run, so the expected positions are worked out
        // rather than fixed.
        EXPECT_EQ(frames[cardFirst ? 0 : 1], cutFrame(4106, c.cut));
        EXPECT_EQ(frames[cardFirst ? 1 : 0], cutFrame(4107, c.cut));
    }
}

// The host's bytes go out unchanged, either queued or at once, and a command longer than the frame
// area is refused as a whole and logged.
TEST_F(DisplayFrames, DebugCommandIsSentAsTheHostGaveIt)
{
    struct Case {
        const char* name;
        std::size_t length;
        uint8_t command;
        std::size_t queued;
        std::size_t atOnce;
    };
    // The limit is 3456 bytes inclusive. Command 0x09 bypasses the queue, while the other accepted
    // rows are queued.
    const Case cases[] = {
        {"one byte", 1, 0, 1, 0},
        {"shorter than a frame header", 15, 0, 1, 0},
        {"a frame header alone", 16, 0, 1, 0},
        {"whole frame area", 3456, 0x55, 1, 0},
        {"board-information request", 40, 0x09, 0, 1},
        {"one byte too many", 3457, 0x55, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists are emptied because the checks below compare total counts.
        out.queued.clear();
        out.atOnce.clear();
        Bytes bytes(c.length);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Neighbouring bytes differ (3, 10, 17 and so on), so a shifted, dropped or
            // overwritten byte shows up in the comparison.
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        // The command follows the 16-byte header, so the 15-byte and 16-byte rows have no place
        // for it and their command value goes unused.
        if (bytes.size() > 16) {
            bytes[16] = c.command;
        }
        // The capture has to exist before the call to catch the refusal message.
        FpgaLogCapture log;
        CArmToFpgaFrame::sendFpgaDebugCmd(bytes.data(), static_cast<unsigned short>(bytes.size()));
        ASSERT_EQ(out.queued.size(), c.queued);
        ASSERT_EQ(out.atOnce.size(), c.atOnce);
        // Both lists are empty only for the refused length, which leads to the log check instead
        // of reading a first frame.
        const auto& sent = c.queued != 0 ? out.queued : out.atOnce;
        if (sent.empty()) {
            EXPECT_NE(log.text().find("sendFpgaDebugCmd: 3457 bytes refused"), std::string::npos) << log.text();
            continue;
        }
        // Sent on its own, a short frame is padded with zeros and keeps the length the host gave it.
        Bytes padded = bytes;
        // The minimum is 32 bytes: a 15-byte command gains 17 zeros, and one of 40 bytes stays as
        // it is.
        padded.resize(std::max<std::size_t>(padded.size(), 32), 0);
        EXPECT_EQ(lanFrame(*sent[0]), padded);
        // The target stays 0 whatever the host's bytes contain.
        EXPECT_EQ(sent[0]->slot, 0);
        EXPECT_EQ(sent[0]->boardType, 0);
    }
}
