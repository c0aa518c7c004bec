// Screen enable, freeze and output-port disable frames of the output cards.
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>

using namespace framekit;

namespace {
// The body is just the command and its flag, addressed to chip 0. For a card that is on no screen,
// the test passes 0 for both the screen flag and the screen index.
Bytes flagFrame(uint16_t slot, uint8_t command, uint8_t flag, uint8_t screenFlag, uint8_t idx)
{
    return onWire(frame(slot, 0x84, screenFlag, idx, 0, {command, flag}));
}
// Five bytes, the command and four zeros, come before the bitmap. The screen bytes are fixed at
// zero, which fits because the tests using this helper put no card on a screen.
Bytes portDisable(uint16_t slot, uint8_t chip, Bytes bitmap)
{
    Bytes body{0x38, 0, 0, 0, 0};
    body.insert(body.end(), bitmap.begin(), bitmap.end());
    return onWire(frame(slot, 0x84, 0, 0, chip, body));
}
}  // namespace

class ScreenEnableFrames : public FrameModelTest {};

TEST_F(ScreenEnableFrames, StoredStateArgumentAndFreezePerCard)
{
    auto* shown = netportCard(4106, {{0, 0}});
    // Left off every screen on purpose: it separates enableScreen_ex, which still sends this card
    // a frame, from the direct and freeze calls, which skip it.
    auto* loose = netportCard(4107, {{0, 0}});
    ASSERT_TRUE(shown && loose);
    auto screen = screenOf(5, {shown});
    const std::list<SBoard> keys{shown->getBoardKey(), loose->getBoardKey()};

    struct Case {
        const char* name;
        // A 1 means off here: after EnableScreen(1) the 0x81 frame carries flag 1, just as it does
        // for enableScreenDirectly_ex(keys, false).
        uint8_t storedOff;
        // The freeze flag combines this value with the argument: either one alone gives 1, and
        // only stored 0 with argument false gives 0.
        uint8_t storedFreeze;
        // Held as a function so that the frames are built inside the loop, after the stored state
        // is written. Building them in the table would read the screen before its case is set up.
        std::function<CArmToFpgaFrame::FrameList()> build;
        std::vector<Bytes> frames;
    };
    const Case cases[] = {
        // A card of no screen follows one of a screen: its own screen bytes are zero.
        {"stored off",
         1,
         0,
         [&] { return CArmToFpgaFrame::enableScreen_ex(keys); },
         {flagFrame(4106, 0x81, 1, 1, 5), flagFrame(4107, 0x81, 0, 0, 0)}},
        {"stored on",
         0,
         0,
         [&] { return CArmToFpgaFrame::enableScreen_ex(keys); },
         {flagFrame(4106, 0x81, 0, 1, 5), flagFrame(4107, 0x81, 0, 0, 0)}},
        {"screens overload",
         1,
         0,
         [&] {
             // The empty second entry must be passed over without a frame. The loose card is
             // absent from the result too, since this overload starts from screens and not from
             // cards.
             return CArmToFpgaFrame::enableScreen_ex(std::vector{screen, {}});
         },
         {flagFrame(4106, 0x81, 1, 1, 5)}},
        // Directly: only cards of a screen, whatever is stored.
        {"directly off",
         0,
         0,
         [&] { return CArmToFpgaFrame::enableScreenDirectly_ex(keys, false); },
         {flagFrame(4106, 0x81, 1, 1, 5)}},
        {"directly on",
         1,
         0,
         [&] { return CArmToFpgaFrame::enableScreenDirectly_ex(keys, true); },
         {flagFrame(4106, 0x81, 0, 1, 5)}},
        {"freeze asked",
         0,
         0,
         [&] { return CArmToFpgaFrame::setFreezeScreen_ex(keys, true); },
         {flagFrame(4106, 0x26, 1, 1, 5)}},
        {"freeze stored",
         0,
         1,
         [&] { return CArmToFpgaFrame::setFreezeScreen_ex(keys, false); },
         {flagFrame(4106, 0x26, 1, 1, 5)}},
        {"not frozen",
         0,
         0,
         [&] { return CArmToFpgaFrame::setFreezeScreen_ex(keys, false); },
         {flagFrame(4106, 0x26, 0, 1, 5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both stored values are rewritten for each case, so nothing carries over from the one
        // before.
        screen->getRealTimeParam()->EnableScreen(c.storedOff);
        screen->getRealTimeParam()->FreezeScreen(c.storedFreeze);
        EXPECT_EQ(lanFrames(c.build()), c.frames);
    }
}

TEST_F(ScreenEnableFrames, EnableScreenSendsOneBracketedComposite)
{
    ASSERT_NE(backBoard(), nullptr);
    auto* card = netportCard(4106, {{0, 0}});
    ASSERT_NE(card, nullptr);
    auto screen = screenOf(5, {card});
    screen->getRealTimeParam()->EnableScreen(1);
    CArmToFpgaFrame::enableScreen({screen});
    ASSERT_EQ(out.composites.size(), 1u);
    const std::vector<Bytes> frames = lanFrames(wrappersOf(out.composites[0]));
    // The enable frame must sit between an opening 0x48 and a closing 0x49, all in the same
    // composite.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].at(16), 0x48);
    EXPECT_EQ(frames[1], flagFrame(4106, 0x81, 1, 1, 5));
    EXPECT_EQ(frames[2].at(16), 0x49);
}

TEST_F(ScreenEnableFrames, PortDisableBitmapPerChipFromStoredFlags)
{
    // Ports 0, 3 and 9 off on chip 0, port 12 off on chip 1; port 85 has no bit.
    auto* card = netportCard(4106, {{0, 0}, {0, 1}, {0, 3}, {0, 9}, {1, 12}, {1, 13}, {1, 85}});
    ASSERT_NE(card, nullptr);
    for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
        // The port indexes differ across both chips of this card, so the index alone is enough to
        // pick a port. Ports 1 and 13 stay on and must leave their bits clear.
        const uint8_t idx = port->GetPortIdxToBoard();
        port->SetDisable(idx == 0 || idx == 3 || idx == 9 || idx == 12 || idx == 85 ? 1 : 0);
    }
    // Bit n % 8 of byte n / 8 stands for port n. Ports 0 and 3 give 0x01 + 0x08 = 0x09, port 9
    // gives 0x02 in byte 1, and port 12 gives 0x10 in byte 1. Ten bytes end at port 79, so port 85
    // is dropped.
    const std::vector<Bytes> expected{portDisable(4106, 0, {0x09, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}),
                                      portDisable(4106, 1, {0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0})};
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setDisableOutputPort_ex(std::list<SBoard>{card->getBoardKey()})), expected);
    // Every available output card of the device.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setDisableOutputPort_ex()), expected);
    CArmToFpgaFrame::setDisableOutputPort();
    ASSERT_EQ(out.composites.size(), 1u);
    // The composite holds the port frames alone, without the bracket that enableScreen puts around
    // its own.
    EXPECT_EQ(lanFrames(wrappersOf(out.composites[0])), expected);
}

TEST_F(ScreenEnableFrames, AllPortsOffOrOnAtOnce)
{
    // Chips 0 and 2 have ports and chip 1 has none, so no frame is expected for chip 1.
    auto* card = netportCard(4106, {{0, 0}, {2, 1}});
    auto* input = putInService<CInputBoardSimulator>(4096, Board_HDMIx4In, BoardSet_Input);
    ASSERT_TRUE(card && input);
    // The whole bitmap is filled, including bits for ports the card does not have.
    const Bytes ones(10, 0xFF);
    const Bytes zeros(10, 0);
    struct Case {
        uint8_t disable;
        const Bytes& bitmap;
    };
    // Any nonzero value counts as off: 7 gives the same all-ones bitmap as 1 and is not copied
    // into the frame.
    for (const Case& c : {Case{1, ones}, Case{7, ones}, Case{0, zeros}}) {
        SCOPED_TRACE(static_cast<int>(c.disable));
        const std::vector<Bytes> expected{portDisable(4106, 0, c.bitmap), portDisable(4106, 2, c.bitmap)};
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::disableNetport_ex(4106, kNetportCard, c.disable)), expected);
        // The input card in the list is skipped and does not stop the output card from being
        // served.
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::disableNetport_ex(
                      std::list<SBoard>{input->getBoardKey(), card->getBoardKey()}, c.disable)),
                  expected);
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::disableNetport_ex(c.disable)), expected);
    }
    EXPECT_TRUE(CArmToFpgaFrame::disableNetport_ex(4096, Board_HDMIx4In, 1).empty());
}
