// A screen's real-time display functions on its output cards, the calibration-shield mask and
// the filler frames.
#include "module/og/color/COutputGroupColor.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"
#include "tests/support/ScreenFeatureKit.h"

#include <gtest/gtest.h>

using namespace outputkit;
using framekit::lanFrames;

namespace {
// A screen's real-time record written field by field at the record's offsets.
class RealTime {
public:
    // Each case starts from these values and overrides only what it is about, since a later setter
    // simply writes over the same bytes.
    RealTime()
    {
        // The values a screen starts with: test colour 64, p2 1, p3 8, p4 0x32, p5 3.
        u16(4, 64).u16(6, 64).u16(8, 64).u8(11, 1).u16(12, 8).u8(14, 0x32).u8(15, 3);
    }
    RealTime& u8(std::size_t offset, uint8_t value)
    {
        m_record.at(offset) = value;
        return *this;
    }
    // Stores the low byte first: 0x1234 at offset 71 puts 0x34 at 71 and 0x12 at 72.
    RealTime& u16(std::size_t offset, uint16_t value)
    {
        u8(offset, static_cast<uint8_t>(value & 0xFF));
        return u8(offset + 1, static_cast<uint8_t>(value >> 8));
    }
    // Hands over the whole record, so the fields a case did not set go along with their starting
    // values.
    void applyTo(COutputGroup& screen) const { featurekit::setRealTime(screen, m_record); }

    // Crosshair: yValid, y, xValid, x, then the x and y ranges.
    RealTime& crosshair(uint8_t yValid, uint16_t y, uint8_t xValid, uint16_t x, uint16_t xStart, uint16_t xEnd,
                        uint16_t yStart, uint16_t yEnd)
    {
        // The record keeps the x range (35 to 38) before the y range (39 to 42). The trimming
        // frame carries them the other way round, so the two layouts must not be mixed up.
        return u8(29, yValid)
            .u16(30, y)
            .u8(32, xValid)
            .u16(33, x)
            .u16(35, xStart)
            .u16(37, xEnd)
            .u16(39, yStart)
            .u16(41, yEnd);
    }
    // Camera correction: total size, region, periods, then (x phase, y phase, value) x 3.
    RealTime& camera(uint16_t w0, uint16_t h0, uint16_t x0, uint16_t y0, uint16_t rw, uint16_t rh, uint8_t px,
                     uint8_t py, std::array<uint8_t, 9> groups, uint8_t mask)
    {
        // Offset 43 switches the correction on. The nine group bytes fill 60 to 68 and the mask
        // follows at 69. The constants 7 and 0x1234 have no parameter because they reach the frame
        // unchanged in every case.
        u8(43, 1).u16(46, w0).u16(48, h0).u16(50, x0).u16(52, y0).u16(54, rw).u16(56, rh).u8(58, px).u8(59, py);
        for (std::size_t i = 0; i < groups.size(); ++i) {
            u8(60 + i, groups[i]);
        }
        return u8(69, mask).u8(70, 7).u16(71, 0x1234);
    }

private:
    COutputGroupRealTimeParam::RealTimeParam m_record{};
};

// p2 travels reduced by one, so the record's starting value 1 appears as 0 in byte 7. Byte 10 is
// the on switch, which follows from the mode: 0 for mode 0, 1 for the other modes tested.
Body patternBody(uint8_t p1, uint8_t p2Minus1, uint16_t p3, uint8_t on, uint8_t code, uint8_t p5, uint8_t mode)
{
    return Body(15, 0x64)
        .u8(6, p1)
        .u8(7, p2Minus1)
        .u16(8, p3)
        .u8(10, on)
        .u8(11, 60)
        .u8(12, code)
        .u8(13, p5)
        .u8(14, mode);
}
}  // namespace

class TestPatternFrames : public OutputCardFrameTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, because the cards and the screen below are made with
        // its helpers.
        OutputCardFrameTest::SetUp();
        back = backBoard();
        card = netportCard(4100, {{0, 0}});
        ASSERT_TRUE(back && card);
        // The index 3 given here is the one that returns in the screen bytes of each expected
        // frame for this card.
        screen = newScreen(3, 1);
        // The card's part of the canvas: x 64, y 32, 128 x 64.
        place(card, screen, {{64, 32, 128, 64}});
    }
    std::list<SBoard> keys() const { return {card->getBoardKey()}; }

    CBackBoardSimulator* back = nullptr;
    CNetportOrFiberBoardSimulator* card = nullptr;
    std::shared_ptr<COutputGroup> screen;
};

TEST_F(TestPatternFrames, PatternGoesToEachCardThenToTheBackBoard)
{
    // The pattern constants are fixed in the screen's record (constant 4 is 0x32, code 0): only the
    // mode and whether it is on vary.
    struct Case {
        uint8_t mode;
        Body body;
    };
    const Case cases[] = {
        {0, patternBody(0, 0, 8, 0, 0x00, 3, 0)},
        {2, patternBody(0, 0, 8, 1, 0x00, 3, 2)},
        {1, patternBody(0, 0, 8, 1, 0x00, 3, 1)},
        {0xF0, patternBody(0, 0, 8, 1, 0x00, 3, 0xF0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode));
        RealTime().u8(3, c.mode).applyTo(*screen);
        // The back board's frame repeats the card's body and its screen bytes; only the address
        // differs. It is sent for mode 0 as well, so that the pattern is also switched off there.
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setTestMode_ex(keys())),
                  (std::vector<Bytes>{wire(4100, 0x84, 1, 3, 0, c.body), wire(kBack, kBack, 1, 3, 0, c.body)}));
    }
}

TEST_F(TestPatternFrames, CardThatLeftItsScreenKeepsThePatternButNotTheColour)
{
    auto* other = netportCard(4101, {{0, 0}});
    ASSERT_NE(other, nullptr);
    auto second = newScreen(4, 1);
    place(other, second, {{0, 0, 64, 64}});
    RealTime().u8(3, 1).applyTo(*screen);
    // Sets colours but no mode, so the second screen's pattern frame is off while its colour frame
    // still carries these three values.
    RealTime().u16(4, 0x0102).u16(6, 0x0304).u16(8, 0x0506).applyTo(*second);
    // Card 4101 is listed first on purpose: the frames are expected in slot order, which makes
    // 4101 the last card and the source of the back board's frame.
    const std::list<SBoard> both{other->getBoardKey(), card->getBoardKey()};

    const Body shown = patternBody(0, 0, 8, 1, 0x00, 3, 1);
    const Body plain = patternBody(0, 0, 8, 0, 0x00, 3, 0);
    // The back board gets the last card's frame.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setTestMode_ex(both)),
              (std::vector<Bytes>{wire(4100, 0x84, 1, 3, 0, shown), wire(4101, 0x84, 1, 4, 0, plain),
                                  wire(kBack, kBack, 1, 4, 0, plain)}));
    // The colours sit at bytes 11, 13 and 15, and no frame goes to the back board. They are sent
    // for the second screen too, although its pattern is off.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setTestModeRgb_ex(both)),
              (std::vector<Bytes>{
                  wire(4100, 0x84, 1, 3, 0, Body(17, 0x62).u16(11, 64).u16(13, 64).u16(15, 64)),
                  wire(4101, 0x84, 1, 4, 0, Body(17, 0x62).u16(11, 0x0102).u16(13, 0x0304).u16(15, 0x0506))}));

    // After leaving, the pattern frame still uses the settings and index 3 of the card's last
    // screen, whereas the colour call needs a current screen and gives nothing.
    leave(card);
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setTestMode_ex(keys())),
              (std::vector<Bytes>{wire(4100, 0x84, 1, 3, 0, shown), wire(kBack, kBack, 1, 3, 0, shown)}));
    EXPECT_TRUE(CArmToFpgaFrame::setTestModeRgb_ex(keys()).empty());

    // Without a card the back board still gets the bare command.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setTestMode_ex({})),
              (std::vector<Bytes>{wire(kBack, kBack, 0, 0, 0, Body(15, 0x64))}));
}

TEST_F(TestPatternFrames, NothingToTheCardsWithoutABackBoard)
{
    RealTime().u8(3, 1).u8(16, 1).applyTo(*screen);
    // Leaves the output card as the device's one board. The three calls below then return no frame
    // at all, not even the one for the card itself.
    device()->resetBoardListsForTesting({card});
    EXPECT_TRUE(CArmToFpgaFrame::setTestMode_ex(keys()).empty());
    EXPECT_TRUE(CArmToFpgaFrame::setTrimming_ex(keys()).empty());
    EXPECT_TRUE(CArmToFpgaFrame::setCameraCorrect_ex(keys()).empty());
    // The test colour needs no back board.
    EXPECT_EQ(CArmToFpgaFrame::setTestModeRgb_ex(keys()).size(), 1u);
}

TEST_F(TestPatternFrames, OutputBitWidthOfTheVideoCardsIsTheirOwn)
{
    auto* video = videoCard(4102, {{0, 0}});
    auto* idle = netportCard(4103, {{0, 0}});
    ASSERT_TRUE(video && idle);
    tagSAnsVobVideoEDIDData edid;
    edid.edid.flag = 0x0206;
    // The video card is on no screen, so its width cannot come from one; it gets its frame from
    // its own data. The netport card 4103, equally without a screen, gets none.
    video->SetEDID(edid);
    screen->getColor()->SetOGBitWidth(0x06);
    // The keys are given in reverse, yet the frames come out in slot order. Nothing is sent to the
    // back board for this setting.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setOGOutputBitWidth_ex(
                  {idle->getBoardKey(), video->getBoardKey(), card->getBoardKey()})),
              (std::vector<Bytes>{wire(4100, 0x84, 1, 3, 0, Body(5, 0x2C).u8(4, 2)),
                                  wire(4102, 0xA1, 1, 0, 0, Body(5, 0x2C).u8(4, 2))}));
}

TEST_F(TestPatternFrames, TrimmingAndCrosshairOnTheCardsPartOfTheCanvas)
{
    struct Case {
        const char* name;
        // Held by value: the setters return a reference to a temporary RealTime that is gone once
        // the table entry is built.
        RealTime record;
        // yValid, y, xValid, x, yStart, yEnd, xStart, xEnd on the card.
        std::array<uint16_t, 8> onCard;
    };
    // Positions become relative to the card at 64, 32: x 100 gives 36 and y 40 gives 8. A position
    // off the card loses its valid flag but is still sent, so y 20 gives -12, which is 65524 in 16
    // bits. Ranges are cut to 0..127 and 0..63 with inclusive ends, so 50..300 becomes 0..127. A
    // range that misses the card, such as x 10..63, becomes 0, 0.
    const Case cases[] = {
        {"inside", RealTime().crosshair(1, 40, 1, 100, 100, 150, 40, 50), {1, 8, 1, 36, 8, 18, 36, 86}},
        {"right of the card", RealTime().crosshair(1, 40, 1, 200, 200, 300, 40, 50), {1, 8, 0, 136, 8, 18, 0, 0}},
        {"not valid", RealTime().crosshair(0, 40, 0, 100, 100, 150, 40, 50), {0, 8, 0, 36, 8, 18, 36, 86}},
        {"ranges clipped", RealTime().crosshair(1, 20, 1, 64, 50, 300, 0, 1000), {0, 65524, 1, 0, 0, 63, 0, 127}},
        {"above the card", RealTime().crosshair(1, 95, 1, 191, 10, 63, 0, 31), {1, 63, 1, 127, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the case is const and the setters change the record they are called on.
        RealTime record = c.record;
        // The record holds the front colour before the back colour; the frame wants them in that order too.
        record.u8(16, 1).u8(23, 1).u8(24, 2).u8(25, 3).u8(26, 4).u8(27, 5).u8(28, 6).applyTo(*screen);
        const auto& v = c.onCard;
        Body body(28, 0x61);
        // Byte 1 comes from the record's offset 16. Bytes 4 and 6 hold the size of the card's
        // part, 128 x 64, and not that of the canvas.
        body.u8(1, 1).u16(4, 128).u16(6, 64).u8(8, 1).u8(9, 2).u8(10, 3).u8(11, 4).u8(12, 5).u8(13, 6);
        body.u8(14, static_cast<uint8_t>(v[0])).u16(15, v[1]).u8(17, static_cast<uint8_t>(v[2])).u16(18, v[3]);
        body.u16(20, v[4]).u16(22, v[5]).u16(24, v[6]).u16(26, v[7]);
        // Unlike camera correction, trimming gives the back board the card's full body, with
        // positions relative to that card.
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setTrimming_ex(keys())),
                  (std::vector<Bytes>{wire(4100, 0x84, 1, 3, 0, body), wire(kBack, kBack, 1, 3, 0, body)}));
    }
}

TEST_F(TestPatternFrames, CameraCorrectionCutsTheRegionToTheCard)
{
    // Three groups of x phase, y phase and value: (1, 2, 10), (0, 1, 11) and (2, 3, 12). The
    // values are sent whatever the region; the phases only when it touches the card.
    const std::array<uint8_t, 9> groups{1, 2, 10, 0, 1, 11, 2, 3, 12};
    // Always carried: enable, the total size on the card, periods, values.
    const auto common = [](uint16_t w, uint16_t h) {
        Body body(31, 0x63);
        body.u8(1, 1).u16(4, w).u16(6, h).u8(16, 4).u8(17, 5).u8(20, 10).u8(23, 11).u8(26, 12).u8(28, 7).u16(29,
                                                                                                             0x1234);
        return body;
    };
    // The region spans x 58 to 157 and the card begins at 64, so 6 columns are cut and 94 remain.
    // Its y start is 40 - 32 = 8, and the height 100 is cut to the 56 rows left. Each x phase
    // moves by the cut columns: (1 + 6) % 4 = 3. The y phases stay, as nothing is cut at the top.
    const auto fromLeft = [&](uint8_t flags) {
        return common(128, 18)
            .u16(8, 0)
            .u16(10, 94)
            .u16(12, 8)
            .u16(14, 56)
            .u8(18, 3)
            .u8(19, 2)
            .u8(21, 2)
            .u8(22, 1)
            .u8(24, 0)
            .u8(25, 3)
            .u8(27, flags);
    };
    struct Case {
        const char* name;
        RealTime record;
        Body body;
    };
    // The total size is also taken relative to the card: height 50 gives 50 - 32 = 18, and 1000 is
    // limited to 128 x 64. Width 0 stands for the whole card, while width 10 ends left of it and
    // gives 0. The flags are 0x0F when the region lies wholly inside and 0x09 when its left and
    // bottom edges are cut off. The record's mask is applied on top: 0x09 & 0x01 = 0x01.
    const Case cases[] = {
        // The region starts 6 pixels left of the card: with period 4 the x phases 1, 0, 2 become 3, 2, 0.
        {"region from the left", RealTime().camera(0, 50, 58, 40, 100, 100, 4, 5, groups, 0xFF), fromLeft(0x09)},
        {"flags masked", RealTime().camera(0, 50, 58, 40, 100, 100, 4, 5, groups, 0x01), fromLeft(0x01)},
        {"region inside", RealTime().camera(1000, 1000, 70, 40, 20, 10, 4, 5, groups, 0xFF),
         common(128, 64)
             .u16(8, 6)
             .u16(10, 20)
             .u16(12, 8)
             .u16(14, 10)
             .u8(18, 1)
             .u8(19, 2)
             .u8(21, 0)
             .u8(22, 1)
             .u8(24, 2)
             .u8(25, 3)
             .u8(27, 0x0F)},
        {"region beside the card", RealTime().camera(10, 96, 300, 40, 20, 10, 4, 5, groups, 0xFF), common(0, 64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.record.applyTo(*screen);
        // The back board learns only that the pattern is on.
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setCameraCorrect_ex(keys())),
                  (std::vector<Bytes>{wire(4100, 0x84, 1, 3, 0, c.body),
                                      wire(kBack, kBack, 1, 3, 0, Body(31, 0x63).u8(1, 1))}));
    }
}

TEST_F(TestPatternFrames, FillerFramesGoToTheBackBoardsChipOneAsOneSerialFrame)
{
    CArmToFpgaFrame::setInvalidFrame();
    ASSERT_EQ(out.composites.size(), 1u);
    // The fifth argument is the chip, here 1, unlike the other back board frames in these tests,
    // which go to chip 0.
    Bytes filler = framekit::frame(kBack, kBack, 0, 0, 1, Bytes(1402, 0));
    // Byte 3 of the frame header must be zero in the fillers, so it is overwritten after the
    // helper has built the frame.
    filler[3] = 0;
    const auto frames = lanFrames(wrappersOf(out.composites[0]));
    // All 256 fillers are identical and travel in the single composite checked above.
    EXPECT_EQ(frames, std::vector<Bytes>(256, filler));
    EXPECT_EQ(wrappersOf(out.composites[0]).front()->interval.getValue(), 0u);
}

TEST_F(TestPatternFrames, CalibrationShieldMask)
{
    // Together with the fixture's card 4100 this makes three chips to serve, hence three frames
    // per call.
    auto* twoChips = netportCard(4101, {{0, 0}, {1, 1}});
    ASSERT_NE(twoChips, nullptr);
    const uint8_t data[] = {1, 2, 3, 4, 5, 6};
    struct Case {
        uint8_t mode;
        // Signed, so a negative length can be passed; it must count as no data and leave the mask
        // at zero.
        int length;
        std::array<uint8_t, 5> mask;
    };
    // In mode 0 the data is only a switch: bit 0 of the first byte is set here, so each given byte
    // becomes 0xFF. Modes 1 and 3 copy the bytes as they are. Either way the mask takes at most
    // five bytes, so the sixth is dropped, and places beyond the length stay zero.
    const Case cases[] = {
        {0, 6, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0, 2, {0xFF, 0xFF, 0, 0, 0}},
        {1, 3, {1, 2, 3, 0, 0}},
        {3, 6, {1, 2, 3, 4, 5}},
        {1, -4, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.length);
        // Frames pile up in this list across calls, so it is emptied before each case.
        out.queued.clear();
        CArmToFpgaFrame::setCalibratShield(c.mode, data, c.length);
        Body body(29, 0x57);
        body.u8(9, c.mode);
        for (std::size_t i = 0; i < c.mask.size(); ++i) {
            body.u8(10 + i, c.mask[i]);
        }
        std::vector<Bytes> sent;
        // These frames arrive one by one in the queue and not as a composite, so they are
        // converted singly.
        for (const auto& frame : out.queued) {
            sent.push_back(lanFrame(*frame));
        }
        // Every output card, with or without a screen, on each of its chips.
        EXPECT_EQ(sent, (std::vector<Bytes>{wire(4100, 0x84, 0, 0, 0, body), wire(4101, 0x84, 0, 0, 0, body),
                                            wire(4101, 0x84, 0, 0, 1, body)}));
    }
    // Bit 0 of the first byte clear: an open mask.
    out.queued.clear();
    const uint8_t closed[] = {0xFE};
    CArmToFpgaFrame::setCalibratShield(0, closed, 1);
    ASSERT_EQ(out.queued.size(), 3u);
    // The first frame stands for the three: the mode and all five mask bytes are zero, even though
    // 0xFE itself is not.
    EXPECT_EQ(lanFrame(*out.queued[0]), wire(4100, 0x84, 0, 0, 0, Body(29, 0x57)));
}
