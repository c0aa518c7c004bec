// Background frames (a card's part of its screen's canvas) and board grouping frames.
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"
#include "tests/support/ScreenFeatureKit.h"

#include <gtest/gtest.h>

using namespace outputkit;
using framekit::lanFrames;

namespace {
// The rectangle is laid out as x, width, y, height at offsets 16 to 22, and the parameters follow
// that order rather than the usual x, y, width, height. The canvas size sits at 8 and 10.
Body backgroundBody(uint16_t canvasW, uint16_t canvasH, uint16_t x, uint16_t w, uint16_t y, uint16_t h)
{
    Body body(28, 0x15);
    body.u16(8, canvasW).u16(10, canvasH).u16(16, x).u16(18, w).u16(20, y).u16(22, h);
    return body;
}

// Sub-command 0 is used below when grouping is set and 1 when it is cleared. The slot names the
// card concerned, also in the copy that goes to the back board.
Body groupingBody(uint8_t subCommand, uint8_t inScreen, uint16_t slot, uint8_t screenIdx)
{
    Body body(18, 0x10, subCommand);
    body.u8(10, inScreen).u16(11, slot).u8(15, screenIdx);
    return body;
}
}  // namespace

class BackgroundFrames : public OutputCardFrameTest {};

TEST_F(BackgroundFrames, CardGetsItsScreensCanvasAndItsOwnRectangle)
{
    auto* card = netportCard(4100, {{0, 0}, {0, 1}});
    auto* idle = netportCard(4101, {{0, 0}});
    ASSERT_TRUE(card && idle);
    auto screen = newScreen(2, 1);
    screen->getLayer()->SetOGCanvasSize({1920, 1080});
    // The two ports lie side by side, from 960 to 1440 and from 1440 to 1920, so the card's own
    // rectangle is their union: x 960, width 960, y 0, height 540.
    place(card, screen, {{960, 0, 480, 540}, {1440, 0, 480, 540}});

    // A card with no screen, now or before, gets nothing.
    const auto frames = CArmToFpgaFrame::setBackground_ex(std::list<SBoard>{card->getBoardKey(), idle->getBoardKey()});
    EXPECT_EQ(lanFrames(frames),
              std::vector<Bytes>{wire(4100, 0x84, 1, 2, 0, backgroundBody(1920, 1080, 960, 960, 0, 540))});
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setBackground_ex(std::vector{screen})), lanFrames(frames));
}

TEST_F(BackgroundFrames, CardThatLeftItsScreenKeepsTheCanvasWithoutTheFlag)
{
    auto* card = netportCard(4100, {{0, 0}});
    ASSERT_NE(card, nullptr);
    auto screen = newScreen(5, 1);
    screen->getLayer()->SetOGCanvasSize({3840, 2160});
    place(card, screen, {{0, 0, 640, 480}});
    leave(card);
    // After the card has left, the frame still names screen 5 and its 3840 x 2160 canvas, but the
    // flag in the header is 0 and the rectangle is all zero.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setBackground_ex(std::list<SBoard>{card->getBoardKey()})),
              std::vector<Bytes>{wire(4100, 0x84, 0, 5, 0, backgroundBody(3840, 2160, 0, 0, 0, 0))});
}

// With 3D output the card covers both eyes: beside doubles the width, below the height, and the
// screen's canvas is the one of the 3D settings.
TEST_F(BackgroundFrames, ThreeDCoversBothEyes)
{
    struct Case {
        uint16_t slot;
        uint8_t rightEyePos;
        Body body;
    };
    // Position 0 doubles the widths: the canvas goes from 1920 to 3840 and the card from 960 to
    // 1920. Position 1 doubles the heights: 1080 becomes 2160 and 540 becomes 1080. The card's x
    // of 960 is not scaled in either case.
    const std::vector<Case> cases{{4100, 0, backgroundBody(3840, 1080, 960, 1920, 0, 540)},
                                  {4101, 1, backgroundBody(1920, 2160, 960, 960, 0, 1080)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.rightEyePos));
        auto* card = netportCard(c.slot, {{0, 0}});
        ASSERT_NE(card, nullptr);
        auto screen = newScreen(1, 1);
        screen->getLayer()->SetOGCanvasSize({1920, 1080});
        // Without layers the right-eye mode is the position: the 3D canvas doubles width or height.
        featurekit::set3D(*screen, 1, 0, c.rightEyePos);
        place(card, screen, {{960, 0, 960, 540}});
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setBackground_ex(std::list<SBoard>{card->getBoardKey()})),
                  std::vector<Bytes>{wire(c.slot, 0x84, 1, 1, 0, c.body)});
    }
}

TEST_F(BackgroundFrames, GroupingGoesToTheBackBoardThenToEachCard)
{
    ASSERT_NE(backBoard(), nullptr);
    auto* bound = netportCard(4100, {{0, 0}});
    auto* unbound = videoCard(4102, {{0, 0}});
    ASSERT_TRUE(bound && unbound);
    place(bound, newScreen(5, 1), {{0, 0, 10, 10}});

    // Each card yields two frames with one body, first to the back board, then to the card itself.
    // Slot 4100 comes first although the call names 4102 first. The card without a screen still
    // gets its pair, with flag and screen 0.
    const std::vector<Bytes> expected{wire(kBack, kBack, 1, 5, 0, groupingBody(0, 1, 4100, 5)),
                                      wire(4100, 0x84, 1, 5, 0, groupingBody(0, 1, 4100, 5)),
                                      wire(kBack, kBack, 0, 0, 0, groupingBody(0, 0, 4102, 0)),
                                      wire(4102, 0xA1, 0, 0, 0, groupingBody(0, 0, 4102, 0))};
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setSubBoardInfoGrouping_ex(
                  std::list<SBoard>{unbound->getBoardKey(), bound->getBoardKey()})),
              expected);
    // Every available output card.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setSubBoardInfoGrouping_ex()), expected);

    // Unbinding: the same addresses, no screen, sent at once.
    CArmToFpgaFrame::clearSubBoardBindGroup({bound->getBoardKey(), unbound->getBoardKey()});
    // Clearing sends the four frames as one composite. Card 4100 is still bound in the model at
    // this point, yet its frames carry no screen, so the clearing frames do not take the binding
    // from the card.
    ASSERT_EQ(out.composites.size(), 1u);
    EXPECT_EQ(lanFrames(wrappersOf(out.composites[0])),
              (std::vector<Bytes>{wire(kBack, kBack, 0, 0, 0, groupingBody(1, 0, 4100, 0)),
                                  wire(4100, 0x84, 0, 0, 0, groupingBody(1, 0, 4100, 0)),
                                  wire(kBack, kBack, 0, 0, 0, groupingBody(1, 0, 4102, 0)),
                                  wire(4102, 0xA1, 0, 0, 0, groupingBody(1, 0, 4102, 0))}));
}

TEST_F(BackgroundFrames, NoGroupingWithoutBackBoardOrCards)
{
    auto* card = netportCard(4100, {{0, 0}});
    ASSERT_NE(card, nullptr);
    place(card, newScreen(1, 1), {{0, 0, 10, 10}});
    // The card is bound to a screen, so the absent back board is what empties the result; not even
    // the card's own frame is built.
    EXPECT_TRUE(CArmToFpgaFrame::setSubBoardInfoGrouping_ex(std::list<SBoard>{card->getBoardKey()}).empty());
    CArmToFpgaFrame::clearSubBoardBindGroup({card->getBoardKey()});
    EXPECT_TRUE(out.composites.empty());
    EXPECT_TRUE(out.queued.empty());
}

TEST_F(BackgroundFrames, GroupingOfNoOutputCardIsEmpty)
{
    ASSERT_NE(backBoard(), nullptr);
    FpgaLogCapture log;
    // The back board is in service but does not count as an output card, so the call without keys
    // finds nothing and logs a count of 0.
    EXPECT_TRUE(CArmToFpgaFrame::setSubBoardInfoGrouping_ex().empty());
    EXPECT_NE(log.text().find("setSubBoardInfoGrouping_ex subBoards size0"), std::string::npos);
}
