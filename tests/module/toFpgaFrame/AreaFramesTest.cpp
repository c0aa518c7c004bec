// Output port areas (net-port and fibre cards) and output video areas (video output cards).
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "support/ScreenTestKit.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"
#include "tests/support/ScreenFeatureKit.h"

#include <gtest/gtest.h>

using namespace outputkit;
using framekit::lanFrames;

namespace {
// The fields are in the order they take on the wire, x and width before y and height. An entry
// written as `{}` is all zeros, which the tests use for a port without an area.
struct SEntry {
    uint16_t x, width, y, height;
};

Body areaBody(uint8_t bitWidth, uint8_t areaType, const std::vector<SEntry>& entries)
{
    // A body is 8 bytes plus 10 per port. The four values of entry k begin at 10 + 10k, so the
    // first two bytes of each ten-byte entry are left as Body made them, and the last height ends
    // exactly at the end of the body.
    Body body(8 + 10 * entries.size(), 0x21);
    body.u16(1, static_cast<uint16_t>(entries.size())).u8(3, bitWidth).u8(4, areaType);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        body.u16(10 + 10 * k, entries[k].x)
            .u16(12 + 10 * k, entries[k].width)
            .u16(14 + 10 * k, entries[k].y)
            .u16(16 + 10 * k, entries[k].height);
    }
    return body;
}
}  // namespace

class AreaFrames : public OutputCardFrameTest {};

// Four net ports, the third without a screen; the area type comes from the last port's speed.
TEST_F(AreaFrames, NetPortAreasRelativeToTheCardsCanvas)
{
    struct Case {
        uint16_t slot;
        uint8_t lastSpeed;
        uint8_t areaType;
    };
    // Both cards stay in the model for the whole test, so each case takes a slot of its own.
    for (const Case& c : {Case{4100, 1, 2}, Case{4101, 0, 0}}) {
        SCOPED_TRACE(c.lastSpeed);
        auto* card = netportCard(c.slot, {{0, 0}, {0, 1}, {0, 2}, {0, 3}});
        ASSERT_NE(card, nullptr);
        auto screen = newScreen(3, 1);
        screen->getColor()->SetOGBitWidth(2);
        place(card, screen, {{100, 50, 64, 32}, {164, 50, 64, 32}, {0, 0, 0, 0}, {100, 82, 128, 32}});
        const std::vector<CNetportSimulator*> ports = card->getPortSimulators<CNetportSimulator*>();
        // The third port loses its screen, and the canvas is recalculated afterwards so that its
        // rectangle at 0, 0 no longer counts. The canvas then starts at 100, 50, which turns 164
        // into 64 and 82 into 32, while the port itself is sent as zeros.
        screenkit::serveScreen(ports[2], nullptr);
        card->CalCanvasSize();
        ports[3]->SetPortSpeed(c.lastSpeed);

        const auto frames = CArmToFpgaFrame::setOutputPortArea_ex({card->getBoardKey()});
        EXPECT_EQ(lanFrames(frames),
                  std::vector<Bytes>{wire(
                      c.slot, 0x84, 1, 3, 0,
                      areaBody(2, c.areaType, {{0, 64, 0, 32}, {64, 64, 0, 32}, {0, 0, 0, 0}, {0, 128, 32, 32}}))});
    }
}

TEST_F(AreaFrames, CardWithoutScreenGetsItsOwnFlagsInTheSameCall)
{
    auto* inScreen = netportCard(4100, {{0, 0}});
    auto* alone = netportCard(4101, {{0, 0}, {1, 1}});
    ASSERT_TRUE(inScreen && alone);
    auto screen = newScreen(4, 1);
    screen->getColor()->SetOGBitWidth(1);
    place(inScreen, screen, {{0, 0, 256, 128}});

    // The card without a screen is passed first, yet the frame of the card in a screen is expected
    // first. The two arguments after the command are 1 and the screen's id for a card in a screen,
    // and 0 and 0 for the other, whose bit width is 0 as well.
    const auto frames = CArmToFpgaFrame::setOutputPortArea_ex({alone->getBoardKey(), inScreen->getBoardKey()});
    EXPECT_EQ(lanFrames(frames), (std::vector<Bytes>{wire(4100, 0x84, 1, 4, 0, areaBody(1, 0, {{0, 256, 0, 128}})),
                                                     wire(4101, 0x84, 0, 0, 0, areaBody(0, 0, {{}, {}}))}));
    EXPECT_EQ(frames.front()->interval.value, 1000u);
}

// An area left of the card's canvas (here an empty one, which the canvas leaves out): a net
// port keeps its own x and goes through the virtual-pixel conversion; a video port is
// subtracted and cut to 16 bits.
TEST_F(AreaFrames, AreaLeftOfTheCanvas)
{
    auto* net = netportCard(4100, {{0, 0}, {0, 1}});
    auto* video = videoCard(4102, {{0, 0}, {0, 1}});
    ASSERT_TRUE(net && video);
    auto netScreen = newScreen(1, 1);
    featurekit::setVirtualPixel(*netScreen, 1, 0);
    place(net, netScreen, {{100, 0, 50, 20}, {10, 0, 0, 20}});
    auto videoScreen = newScreen(2, 0);
    place(video, videoScreen, {{100, 0, 50, 20}, {10, 0, 0, 20}});

    // Virtual pixel 2/1 by 2/1; the x before the canvas subtraction widens the area.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setOutputPortArea_ex({net->getBoardKey()})),
              std::vector<Bytes>{wire(4100, 0x84, 1, 1, 0, areaBody(0, 0, {{0, 101, 0, 40}, {19, 1, 0, 40}}))});
    // The empty area doesn't move the canvas, which starts at 100, so the second x is 10 - 100 =
    // -90, sent as 65536 - 90 = 0xFFA6. The net-port card is in the list too but gets no video
    // area frame.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setOutputVideoArea_ex({video->getBoardKey(), net->getBoardKey()})),
              std::vector<Bytes>{wire(4102, 0xA1, 1, 2, 0, areaBody(0, 3, {{0, 50, 0, 20}, {0xFFA6, 0, 0, 20}}))});
}

TEST_F(AreaFrames, PortAreaTypes)
{
    struct Case {
        uint8_t portType;
        uint8_t speed;
        uint8_t areaType;
    };
    // Speed matters here for port type 0x82 alone, where 1 gives area type 2 and both 0 and 2 give
    // 0. 0x83 with speed 1 stays at 0, as does the unknown type 0x00, so 0 is also the fallback.
    for (const Case& c :
         {Case{0x81, 0, 1}, Case{0x82, 1, 2}, Case{0x82, 0, 0}, Case{0x82, 2, 0}, Case{0xA0, 0, 3}, Case{0xA1, 1, 3},
          Case{0xA2, 0, 3}, Case{0xB0, 0, 4}, Case{0xB2, 0, 3}, Case{0x83, 1, 0}, Case{0x00, 0, 0}}) {
        EXPECT_EQ(CArmToFpgaFrame::tranOutputPortAreaPortType(c.portType, c.speed), c.areaType)
            << std::hex << int(c.portType) << " speed " << int(c.speed);
    }
}

// Zero areas go out at once inside a batch bracket and still name the screen a card has left.
TEST_F(AreaFrames, DeletionNamesTheLastScreenInsideABracket)
{
    ASSERT_NE(backBoard(), nullptr);
    auto* card = netportCard(4100, {{0, 0}, {0, 1}});
    ASSERT_NE(card, nullptr);
    auto screen = newScreen(6, 1);
    screen->getColor()->SetOGBitWidth(3);
    place(card, screen, {{0, 0, 10, 10}, {10, 0, 10, 10}});
    // The card leaves its screen before the deletion, yet the frame below must still carry screen
    // 6 and bit width 3.
    leave(card);

    const std::list<SBoard> keys{card->getBoardKey()};
    // The expected bracket is built by the same start and end functions for the same cards, so the
    // test fixes only what lies between them. The ASSERT on the next line guards against an empty
    // start, which would make the bracket check meaningless.
    std::vector<Bytes> expected = lanFrames(CArmToFpgaFrame::setBatchStart_ex(keys, BatchParamType_Normal));
    ASSERT_FALSE(expected.empty());
    expected.push_back(wire(4100, 0x84, 1, 6, 0, areaBody(3, 0, {{}, {}})));
    for (const Bytes& end : lanFrames(CArmToFpgaFrame::setBatchEnd_ex(keys, BatchParamType_Normal))) {
        expected.push_back(end);
    }
    CArmToFpgaFrame::deleteOutputPortArea_ex(keys);
    // Start, zero areas and end travel as one composite, which keeps other frames from being
    // counted between them.
    ASSERT_EQ(out.composites.size(), 1u);
    EXPECT_EQ(lanFrames(wrappersOf(out.composites[0])), expected);
}

TEST_F(AreaFrames, DeletionWithoutNetPortCardSendsNothing)
{
    ASSERT_NE(backBoard(), nullptr);
    auto* video = videoCard(4102, {{0, 0}});
    ASSERT_NE(video, nullptr);
    place(video, newScreen(1, 0), {{0, 0, 10, 10}});
    // One key is a video card and the other names a net-port card that was never put in service.
    // With no areas to delete, not even an empty bracket may go out.
    CArmToFpgaFrame::deleteOutputPortArea_ex({video->getBoardKey(), SBoard{4100, framekit::kNetportCard}});
    EXPECT_TRUE(out.composites.empty());
    EXPECT_TRUE(out.queued.empty());
}

TEST_F(AreaFrames, VideoAreaDeletionIsSentWithoutBracket)
{
    ASSERT_NE(backBoard(), nullptr);
    auto* video = videoCard(4102, {{0, 0}, {1, 1}});
    ASSERT_NE(video, nullptr);
    place(video, newScreen(2, 0), {{0, 0, 10, 10}, {10, 0, 10, 10}});
    CArmToFpgaFrame::deleteOutputVideoArea({video->getBoardKey()});
    // Unlike the net-port deletion, this one goes through the plain queue as a single frame. It
    // has a zero area for each of the two ports and keeps area type 3 and the id of the screen.
    ASSERT_EQ(out.queued.size(), 1u);
    EXPECT_TRUE(out.composites.empty());
    EXPECT_EQ(lanFrame(*out.queued[0]), wire(4102, 0xA1, 1, 2, 0, areaBody(0, 3, {{}, {}})));
}
