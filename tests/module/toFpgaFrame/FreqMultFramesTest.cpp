// Frequency multiplication frames: parameters and areas.
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdParam.h"
#include "support/ScreenTestKit.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"
#include "tests/support/ScreenFeatureKit.h"

#include <gtest/gtest.h>
#include <spdlog/details/os.h>

#include <algorithm>
#include <functional>

using namespace outputkit;
using framekit::lanFrames;

namespace {
// Checks the frequency multiplication frames that CArmToFpgaFrame builds: the 0x35 parameter
// frames and the 0x37 area frames. A typical test puts a card in a slot, gives a screen its
// settings, places it on the card's ports and compares the built frames with a body written out by
// hand. The settings have to be in the screen before the build call, since the frames take their
// values from it. The builders come in two overloads, by board key and by screen, and the tests
// pin where the two agree and where they differ.
Body paramBody(uint8_t multiple, uint8_t modeByte, uint8_t fixed3D)
{
    Body body(16, 0x35);
    body.u8(8, multiple).u8(9, modeByte).u8(10, fixed3D);
    return body;
}

// Only these three fields are set. A test that needs frame remapping or sub-frame content has to
// fill those in itself before it calls setFreqMult, which hands over the other fields as well.
tagSOGFreqMultInfo freqMult(uint8_t enable, uint8_t mode, uint8_t multiple)
{
    tagSOGFreqMultInfo info;
    info.enable = enable;
    info.mode = mode;
    info.multiple = multiple;
    return info;
}

// Gives the screen these settings through the model's setters.
void setFreqMult(COutputGroup& screen, const tagSOGFreqMultInfo& info)
{
    COutputGroupFreqMult* model = screen.getFreqMult();
    model->EnableFreqMult(info.enable);
    model->SetFreqMultMode(info.mode);
    model->SetFreqMultMultiple(info.multiple);
    model->EnableFrameRemapping(info.enableFrame);
    model->SetFrameRemappingMultiple(info.frameMultiple);
    for (uint8_t i = 0; i < tagSOGFreqMultInfo::kSubFrames; ++i) {
        model->SetFreqMultContent(i, info.content[i]);
        model->SetFreqMultRGB(i, info.rgb[i]);
        model->SetFreqMultCoordinate(i, info.coordinate[i]);
    }
}

void set3D(COutputGroup& screen, uint8_t enable, int32_t sourceFormat, uint8_t rightEyePos = 0)
{
    featurekit::set3D(screen, enable, sourceFormat, rightEyePos);
}
}  // namespace

class FreqMultFrames : public OutputCardFrameTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because backBoard() builds on it. A fatal failure here
        // makes GoogleTest skip the test body, so a test may count on the back board being there.
        OutputCardFrameTest::SetUp();
        ASSERT_NE(backBoard(), nullptr);
    }
};

// Each card hears it on chip 0, then on each of its port chips, then the back board.
TEST_F(FreqMultFrames, ParametersFromTheScreenOrFixedFor3D)
{
    // The info and 3D values go into the screen; body is what each frame of the case must carry,
    // whichever chip or board it goes to.
    struct Case {
        uint16_t slot;
        tagSOGFreqMultInfo info;
        uint8_t enable3D;
        int32_t format3D;
        Body body;
    };
    // Byte 9 joins the enable flag in its top bit with the mode: enable 1 and mode 2 give 0x82.
    // Mode 0 sends multiple 0 although 4 was set. Mode 0x13 with enable 0 comes out as 0x03, so
    // bit 4 of the mode does not reach the frame.
    const std::vector<Case> cases{
        {4100, freqMult(1, 2, 4), 0, 0, paramBody(4, 0x82, 0)},
        {4101, freqMult(1, 0, 4), 0, 0, paramBody(0, 0x80, 0)},
        {4102, freqMult(0, 0x13, 2), 0, 0, paramBody(2, 0x03, 0)},
        {4103, freqMult(1, 2, 4), 1, 0, paramBody(1, 0x81, 1)},
        // A 3D source the cards do not turn into 3D leaves the screen's own setting.
        {4104, freqMult(1, 2, 4), 1, 1, paramBody(4, 0x82, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // The ports sit on chips 0 and 2, hence the chip numbers 0, 0, 2 in the expected frames.
        auto* card = netportCard(c.slot, {{0, 0}, {2, 1}});
        ASSERT_NE(card, nullptr);
        auto screen = newScreen(7, 1);
        setFreqMult(*screen, c.info);
        set3D(*screen, c.enable3D, c.format3D);
        place(card, screen, {{0, 0, 10, 10}, {10, 0, 10, 10}});
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setFreqMultParam_ex(std::list<SBoard>{card->getBoardKey()})),
                  (std::vector<Bytes>{wire(c.slot, 0x84, 1, 7, 0, c.body), wire(c.slot, 0x84, 1, 7, 0, c.body),
                                      wire(c.slot, 0x84, 1, 7, 2, c.body), wire(kBack, kBack, 1, 7, 0, c.body)}));
    }
}

// The port is on chip 1, so the card gets frames for chips 0 and 1. Unlike the board-key overload,
// this one returns no back board frame, and the null screen must neither add a frame nor stop the
// build.
TEST_F(FreqMultFrames, ScreenOverloadKeepsOnlyTheCardsFrames)
{
    auto* card = videoCard(4102, {{1, 0}});
    ASSERT_NE(card, nullptr);
    auto screen = newScreen(2, 0);
    setFreqMult(*screen, freqMult(1, 2, 4));
    place(card, screen, {{0, 0, 10, 10}});
    const Body body = paramBody(4, 0x82, 0);
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setFreqMultParam_ex(std::vector{screen, std::shared_ptr<COutputGroup>()})),
              (std::vector<Bytes>{wire(4102, 0xA1, 1, 2, 0, body), wire(4102, 0xA1, 1, 2, 1, body)}));
}

// A fresh device has cards that no screen was ever given: the steps that need one skip them and say
// so at debug, never as an error.
TEST_F(FreqMultFrames, CardWithoutAnyScreenIsSkippedWithoutAnErrorLine)
{
    auto* card = netportCard(4100, {{0, 0}});
    ASSERT_NE(card, nullptr);
    const std::list<SBoard> keys{card->getBoardKey()};
    struct Step {
        const char* line;
        std::function<CArmToFpgaFrame::FrameList()> run;
    };
    // The board number in the log is decimal: 0x84 is 8 * 16 + 4 = 132.
    const Step steps[] = {
        {"CArmToFpgaFrame::setFreqMultParam_ex pOutputBoard->getLastOutputGroup() nullptr slot4100 board132",
         [&] { return CArmToFpgaFrame::setFreqMultParam_ex(keys); }},
        {"GetOutputGroup find layer 0 fail, BoardType:132, slot:4100",
         [&] { return CArmToFpgaFrame::setGamutConversionCoefficient_ex(keys); }},
        {"CArmToFpgaFrame::setOsdParam_ex", [&] { return CArmToFpgaFrameOsdParam::setOsdParam_ex(keys); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        // Made anew for each step and before run(), so the count of exactly one covers that step
        // alone.
        LogTap::Capture log;
        EXPECT_TRUE(step.run().empty());
        EXPECT_EQ(log.count(spdlog::level::debug, step.line), 1u) << log.text("%l %v");
        // This thread's errors: threads of earlier tests in the program may still log theirs.
        const std::vector<LogTap::Line> lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const LogTap::Line& line) {
                                    return line.level == spdlog::level::err &&
                                           line.thread == spdlog::details::os::thread_id();
                                }),
                  0)
            << log.text("%l %v");
    }
}

// Eight net ports, the last without a screen; sub-frame 0's content, colour and position.
TEST_F(FreqMultFrames, AreasOfEachNetPortWithFrameRemapping)
{
    auto* card = netportCard(4100, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}});
    ASSERT_NE(card, nullptr);
    auto screen = newScreen(1, 1);
    tagSOGFreqMultInfo info = freqMult(1, 2, 2);
    info.enableFrame = 1;
    info.content[0] = 7;
    info.rgb[0] = {1, 2, 3};
    info.coordinate[0] = {10, 20};
    // Shows up a wrong index: reading sub-frame 1 would put 9 instead of 7 in byte 5.
    info.content[1] = 9;
    setFreqMult(*screen, info);
    std::vector<SCanvasRect> areas;
    for (int32_t p = 0; p < 8; ++p) {
        areas.push_back({100 + 64 * p, 200, 64, 32});
    }
    place(card, screen, areas);
    // place served all eight ports, so the last is taken off afterwards, and the canvas is worked
    // out again only once that is done.
    screenkit::serveScreen(card->getPortSimulators<CNetportSimulator*>()[7], nullptr);
    card->CalCanvasSize();

    // 47 bytes are 15 before the positions plus 4 for each of eight ports; the eighth pair, at 43
    // and 45, is not filled.
    Body body(47, 0x37);
    body.u8(5, 7).u16(6, 1).u16(8, 2).u16(10, 3);
    for (uint16_t p = 0; p < 7; ++p) {
        // Positions count from the corner (100, 200), plus sub-frame 0's (10, 20). Port 3 starts
        // at x 292, so 292 - 100 + 10 = 202 goes to byte 15 + 12 = 27.
        body.u16(15 + 4 * p, static_cast<uint16_t>(64 * p + 10)).u16(17 + 4 * p, 20);
    }
    const std::vector<Bytes> expected{wire(4100, 0x84, 1, 1, 0, body)};
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setFreqMultArea_ex(std::list<SBoard>{card->getBoardKey()}, 0xFF)), expected);
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setFreqMultArea_ex(std::vector{screen}, 0)), expected);
}

// With 3D output below, every port starts one left-eye height lower.
TEST_F(FreqMultFrames, ThreeDAreasMoveByTheRightEyeOffset)
{
    auto* card = netportCard(4100, {{0, 0}, {0, 1}});
    ASSERT_NE(card, nullptr);
    auto screen = newScreen(3, 1);
    set3D(*screen, 1, 0, 1);
    place(card, screen, {{1920, 0, 960, 640}, {2880, 0, 960, 640}});

    Body body(23, 0x37);
    // Across, 2880 - 1920 = 960 for the second port; down, both get 0 plus the area height of 640.
    body.u8(4, 1).u16(15, 0).u16(17, 640).u16(19, 960).u16(21, 640);
    const std::vector<Bytes> expected{wire(4100, 0x84, 1, 3, 0, body)};
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setFreqMultArea_ex(std::list<SBoard>{card->getBoardKey()}, 10)), expected);
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setFreqMultArea_ex(std::vector{screen}, 0xFF)), expected);
}

TEST_F(FreqMultFrames, AreaIndexesThatNameNoSubFrameBuildNothing)
{
    auto* card = netportCard(4100, {{0, 0}});
    ASSERT_NE(card, nullptr);
    auto screen = newScreen(3, 1);
    place(card, screen, {{0, 0, 10, 10}});
    const std::list<SBoard> keys{card->getBoardKey()};
    // 11 is one past the highest index accepted below, and 254 is one short of 255, which is
    // accepted as a value of its own.
    for (uint8_t index : {uint8_t{11}, uint8_t{100}, uint8_t{254}}) {
        EXPECT_TRUE(CArmToFpgaFrame::setFreqMultArea_ex(keys, index).empty()) << int(index);
        EXPECT_TRUE(CArmToFpgaFrame::setFreqMultArea_ex(std::vector{screen}, index).empty()) << int(index);
    }
    for (uint8_t index : {uint8_t{0}, uint8_t{10}, uint8_t{255}}) {
        EXPECT_EQ(CArmToFpgaFrame::setFreqMultArea_ex(keys, index).size(), 1u) << int(index);
    }
}
