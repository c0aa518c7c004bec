// Vsync frames and the error-code reset.
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace outputkit;
using framekit::lanFrames;

namespace {
// The same number as the raw 0x38 that the vsync record and the expected frame use for this card
// below.
constexpr auto kHdmi1p3x8In = static_cast<ESubBoardID>(0x38);

// The short body, for a source that names no card: disable at byte 3, source at 4, period at 5 to
// 8 and phase at 9 to 12, both in ticks. Byte 13 stays untouched, where the longer form writes 1.
Body vsyncBody(uint8_t source, uint32_t period, uint32_t phaseTicks, uint8_t disable = 0)
{
    Body body(14, 0x34);
    body.u8(3, disable).u8(4, source).u32(5, period).u32(9, phaseTicks);
    return body;
}

// The longer body for a source that names a card: byte 13 is 1, the slot takes bytes 14 and 15 and
// the port byte 16. It has no disable argument, so it only fits screens whose vsync record is not
// disabled.
Body vsyncBodyWithSource(uint8_t source, uint32_t period, uint32_t phaseTicks, uint16_t slot, uint8_t port)
{
    Body body(18, 0x34);
    body.u8(4, source).u32(5, period).u32(9, phaseTicks).u8(13, 1).u16(14, slot).u8(16, port);
    return body;
}
}  // namespace

class VsyncFrames : public OutputCardFrameTest {
protected:
    // The expected vsync frames go to the back board first. A failed ASSERT in SetUp keeps the
    // test body from running, so no test here has to check for the board again.
    void SetUp() override
    {
        OutputCardFrameTest::SetUp();
        ASSERT_NE(backBoard(), nullptr);
    }
};

// A new net-port screen runs on its configured 60 Hz; a new screen of video-output ports on its
// output clock (its lowest video output card).
TEST_F(VsyncFrames, NewScreensAtSixtyHertz)
{
    auto* net = netportCard(4100, {{0, 0}});
    auto* video = videoCard(4102, {{0, 0}});
    ASSERT_TRUE(net && video);
    auto netScreen = newScreen(0, 1);
    auto videoScreen = newScreen(1, 0);
    place(net, netScreen, {{0, 0, 10, 10}});
    place(video, videoScreen, {{0, 0, 10, 10}});

    // 125,000,000 ticks a second over 60 Hz is 2083333.3, cut to 2083333. The net-port screen
    // sends source 2 and no card, the video screen source 4 with its card 4102 and port 0. The
    // fourth argument of wire is the screen's number.
    const std::vector<Bytes> expected{wire(kBack, kBack, 1, 0, 0, vsyncBody(2, 2083333, 0)),
                                      wire(kBack, kBack, 1, 1, 0, vsyncBodyWithSource(4, 2083333, 0, 4102, 0))};
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setVsync_ex(std::vector{netScreen, videoScreen})), expected);
    // The card overload finds the screens through what is placed on the cards and must give the
    // same frames in the same order.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setVsync_ex(std::list<SBoard>{net->getBoardKey(), video->getBoardKey()})),
              expected);
}

TEST_F(VsyncFrames, PeriodAndPhaseInTicksOf125MHz)
{
    struct Case {
        float rate;
        uint32_t phase;
        uint32_t periodTicks;
        uint32_t phaseTicks;
    };
    // The period is 125,000,000 divided by the rate: 50 Hz gives 2500000. Phase is multiplied by
    // 125, so 100 becomes 12500. A rate of 0 or below gives the fixed 2083750, which is 16670
    // times 125 and not the value for 60 Hz. A rate of 0.001 would need 125,000,000,000 ticks,
    // more than 32 bits hold, and ends at the largest value.
    const Case cases[] = {
        {60.0F, 0, 2083333, 0},
        {50.0F, 100, 2500000, 12500},
        {0.0F, 1, 2083750, 125},
        // Rates no screen has: no undefined conversion.
        {-30.0F, 0, 2083750, 0},
        {0.001F, 0, std::numeric_limits<uint32_t>::max(), 0},
    };
    auto screen = newScreen(2, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // The record is a local copy, so changes to it count only once it is set back on the
        // screen. One screen serves all the cases, each overwriting the rate and phase of the one
        // before.
        tagSOGVsyncInfo info = screen->getVsync()->GetVsyncInfo();
        info.frameInterval = c.rate;
        info.phase = c.phase;
        info.disable = 1;
        screen->getVsync()->setVsyncInfoForTesting(info);
        const auto frames = lanFrames(CArmToFpgaFrame::setVsync_ex(std::vector{screen}));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], wire(kBack, kBack, 1, 2, 0, vsyncBody(2, c.periodTicks, c.phaseTicks, 1)));
    }
}

// Following an input: the back board and the input card hear of it; the eight-input card
// receives ports above 1 on its second chip.
TEST_F(VsyncFrames, FollowingAnInputAlsoTellsTheInputCard)
{
    // The card must be in service, since the screen overload builds nothing for a followed input
    // whose card is absent.
    auto* input = putInService<CInputBoardSimulator>(4096, kHdmi1p3x8In, BoardSet_Input);
    ASSERT_NE(input, nullptr);
    struct Case {
        uint8_t port;
        uint8_t chip;
    };
    for (const Case& c : {Case{2, 1}, Case{1, 0}, Case{0, 0}}) {
        SCOPED_TRACE(int(c.port));
        auto screen = newScreen(3, 1);
        tagSOGVsyncInfo info = screen->getVsync()->GetVsyncInfo();
        info.vsync = from_input;
        info.source.slot = 4096;
        info.source.boardType = 0x38;
        info.source.videoIdx = c.port;
        screen->getVsync()->setVsyncInfoForTesting(info);
        const Body body = vsyncBodyWithSource(0, 2083333, 0, 4096, c.port);
        // Both frames carry the same body, with source 0 and the input's slot and port. Only the
        // address differs: the back board is always told on chip 0, the input card on the chip
        // that owns the port.
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setVsync_ex(std::vector{screen})),
                  (std::vector<Bytes>{wire(kBack, kBack, 1, 3, 0, body), wire(4096, 0x38, 1, 3, c.chip, body)}));
    }
}

// The screen overload needs the input card; over cards the record is taken as it stands.
TEST_F(VsyncFrames, MissingInputCard)
{
    auto* card = netportCard(4100, {{0, 0}});
    ASSERT_NE(card, nullptr);
    auto screen = newScreen(3, 1);
    // The card overload reaches the screen only through this placement; the screen overload is
    // handed the screen directly.
    place(card, screen, {{0, 0, 10, 10}});
    tagSOGVsyncInfo info = screen->getVsync()->GetVsyncInfo();
    info.vsync = from_input;
    info.source.slot = 4097;
    info.source.boardType = 0x11;
    info.source.videoIdx = 3;
    screen->getVsync()->setVsyncInfoForTesting(info);

    // Without the input card even the back board's frame is left out.
    EXPECT_TRUE(CArmToFpgaFrame::setVsync_ex(std::vector{screen}).empty());
    const Body body = vsyncBodyWithSource(0, 2083333, 0, 4097, 3);
    // Slot 4097 and type 0x11 come straight from the record although no such card was put in
    // service. Port 3 stays on chip 0 here, unlike on the eight-input card.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setVsync_ex(std::list<SBoard>{card->getBoardKey()})),
              (std::vector<Bytes>{wire(kBack, kBack, 1, 3, 0, body), wire(4097, 0x11, 1, 3, 0, body)}));
}

TEST_F(VsyncFrames, OutputClockNamesTheLowestVideoOutputCard)
{
    CDeviceSlotConfig* slots = device()->getSlotConfig();
    ASSERT_NE(slots, nullptr);
    const uint16_t last = slots->GetOutputSubBoardSlotEnd();
    // Slot 4102 has to lie below the end of the output slots, or the cards used here would not be
    // a valid setup for the search.
    ASSERT_GT(last, 4102);
    auto* upper = videoCard(4102, {{0, 0}});
    auto* lower = videoCard(4100, {{0, 0}});
    // The lowest slot of all holds a net-port card and must be passed over. The lowest video card,
    // 4100, is placed last, so neither placement order nor slot number alone gives the right
    // answer.
    auto* net = netportCard(4098, {{0, 0}});
    ASSERT_TRUE(upper && lower && net);
    auto screen = newScreen(4, 0);
    place(upper, screen, {{0, 0, 10, 10}});
    place(net, screen, {{10, 0, 10, 10}});
    place(lower, screen, {{20, 0, 10, 10}});
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setVsync_ex(std::vector{screen})),
              std::vector<Bytes>{wire(kBack, kBack, 1, 4, 0, vsyncBodyWithSource(4, 2083333, 0, 4100, 0))});

    // Without output cards the source slot is 0; a net-port screen cannot run on its output clock.
    auto empty = newScreen(5, 0);
    auto netScreen = newScreen(6, 1);
    tagSOGVsyncInfo info = netScreen->getVsync()->GetVsyncInfo();
    info.vsync = from_odck;
    netScreen->getVsync()->setVsyncInfoForTesting(info);
    // Two screens go in and one frame comes out: the net-port screen set to the output clock is
    // left out, while the empty one is sent with slot 0 and port 0.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setVsync_ex(std::vector{empty, netScreen})),
              std::vector<Bytes>{wire(kBack, kBack, 1, 5, 0, vsyncBodyWithSource(4, 2083333, 0, 0, 0))});
}

TEST_F(VsyncFrames, UnknownSourceIsSentWithoutSourceCard)
{
    auto* input = putInService<CInputBoardSimulator>(4096, Board_HDMIx4In, BoardSet_Input);
    ASSERT_NE(input, nullptr);
    auto first = newScreen(1, 1);
    tagSOGVsyncInfo info = first->getVsync()->GetVsyncInfo();
    info.vsync = from_input;
    info.source.slot = 4096;
    info.source.boardType = Board_HDMIx4In;
    first->getVsync()->setVsyncInfoForTesting(info);
    auto second = newScreen(2, 1);
    // The input's slot and type are still in the record, but with a source value of 7 the short
    // body is expected, so they must not reach the frame.
    info.vsync = 7;
    second->getVsync()->setVsyncInfoForTesting(info);

    FpgaLogCapture log;
    const auto frames = lanFrames(CArmToFpgaFrame::setVsync_ex(std::vector{first, second}));
    // The first screen follows an input and gives two frames, back board and input card. The
    // unknown source adds just the back board's, which is therefore the third.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2], wire(kBack, kBack, 1, 2, 0, vsyncBody(7, 2083333, 0)));
    EXPECT_NE(log.text().find("setVsync_ex, ogVsyncInfo.vsync=7"), std::string::npos);
}

// Derives from the plain output-card fixture, which leaves out the back board check that
// VsyncFrames makes.
class VsyncWithoutBackBoard : public OutputCardFrameTest {};

TEST_F(VsyncWithoutBackBoard, NothingIsBuilt)
{
    auto* card = netportCard(4100, {{0, 0}});
    ASSERT_NE(card, nullptr);
    auto screen = newScreen(1, 1);
    place(card, screen, {{0, 0, 10, 10}});
    // The screen is placed on a net-port card and has a valid source, so the absent back board
    // alone accounts for the empty result in both overloads.
    EXPECT_TRUE(CArmToFpgaFrame::setVsync_ex(std::vector{screen}).empty());
    EXPECT_TRUE(CArmToFpgaFrame::setVsync_ex(std::list<SBoard>{card->getBoardKey()}).empty());
}

TEST_F(VsyncFrames, ErrorCodeResetPerCardTypeOrDevice)
{
    auto* net = netportCard(4100, {{0, 0}});
    auto* video = videoCard(4102, {{0, 0}});
    ASSERT_TRUE(net && video);
    // Sent at once: padded on the link, the frame keeps its own length.
    auto resetFrame = [](uint16_t slot, uint8_t type, uint8_t chip) {
        Bytes bytes = framekit::frame(slot, type, 0, 0, chip, Body(9, 0x3C).bytes());
        bytes.resize(32, 0);
        return bytes;
    };

    CArmToFpgaFrame::resetErrCode(4100, framekit::kNetportCard, SAllChipIdx(2));
    ASSERT_EQ(out.queued.size(), 1u);
    EXPECT_EQ(lanFrame(*out.queued[0]), resetFrame(4100, 0x84, 2));

    out.queued.clear();
    // Slot 4100 holds a net-port card, so a reset asking for a video card there matches nothing
    // and sends nothing.
    CArmToFpgaFrame::resetErrCode(4100, kVideoCard, SAllChipIdx(0));
    EXPECT_TRUE(out.queued.empty());

    // Slot 0xFFFF stands for any slot: the card type alone selects, and the one video card, at
    // 4102, is reached.
    CArmToFpgaFrame::resetErrCode(0xFFFF, kVideoCard, SAllChipIdx(1));
    ASSERT_EQ(out.queued.size(), 1u);
    EXPECT_EQ(lanFrame(*out.queued[0]), resetFrame(4102, 0xA1, 1));

    // Every available card of the device, each once; a routine reset logs no error.
    out.queued.clear();
    hostframe_test::LogCapture log;
    CArmToFpgaFrame::resetErrCode(0xFFFF, Board_Invalid, SAllChipIdx(0));
    EXPECT_EQ(log.count(spdlog::level::err, ""), 0u);
    std::vector<uint16_t> sent;
    for (const auto& frame : out.queued) {
        sent.push_back(frame->slot);
    }
    // The expected slots are read from the device itself, so the comparison also covers order and
    // duplicates. The two searches after it make sure the list really holds the video card and the
    // back board and is not just empty on both sides.
    std::vector<uint16_t> cards;
    for (CSubBoardSimulator* card : device()->getSubBoardSimulators<CSubBoardSimulator*>(1)) {
        cards.push_back(card->GetSlot());
    }
    EXPECT_EQ(sent, cards);
    EXPECT_NE(std::find(sent.begin(), sent.end(), 4102), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), kBack), sent.end());
}
