// Batch brackets around a picture change, the delay entry and the power-on
// sequence that blanks everything, sends the parameters and restores.
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "support/ScreenTestKit.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>

using namespace framekit;

namespace {
// A batch frame as the back board receives it.
Bytes batch(uint8_t command, uint8_t screenFlag, uint8_t screenIdx, uint8_t type = 0)
{
    // The eight-byte body has the command first and the batch type at index 2; the rest stays
    // zero. A screen flag of 0 with index 0 is the form expected for a bracket that names no
    // screen.
    return onWire(frame(kBackSlot, 0xF1, screenFlag, screenIdx, 0, {command, 0, type, 0, 0, 0, 0, 0}));
}
// The default type 0 is the wire value the tests expect for BatchParamType_Normal, so most cases
// leave it out.
Bytes batchStart(uint8_t flag, uint8_t idx, uint8_t type = 0)
{
    return batch(0x48, flag, idx, type);
}
Bytes batchEnd(uint8_t flag, uint8_t idx, uint8_t type = 0)
{
    return batch(0x49, flag, idx, type);
}
}  // namespace

class BatchFrames : public FrameModelTest {};

// Start and end are built from the same keys and must match screen by screen. Cards sharing a
// screen give one frame, not one each: 4107 and 4108 are both on screen 7 and yield a single
// bracket.
TEST_F(BatchFrames, OneBracketPerScreenOfTheBoards)
{
    ASSERT_NE(backBoard(), nullptr);
    auto* a = netportCard(4106, {{0, 0}});
    auto* b = netportCard(4107, {{0, 0}});
    auto* c = netportCard(4108, {{0, 0}});
    auto* lone = netportCard(4109, {{0, 0}});
    auto* leaver = netportCard(4110, {{0, 0}});
    ASSERT_TRUE(a && b && c && lone && leaver);
    auto seven = screenOf(7, {b, c});
    auto three = screenOf(3, {a});
    // The card that left screen 5 still brackets it.
    auto five = screenOf(5, {leaver});
    // The port must first have been on screen 5 and then lose it. Without the earlier screenOf
    // call the card would look like `lone` and get the bracket without a screen.
    screenkit::serveScreen(leaver->getPortSimulators<COutputPortSimulator*>().front(), nullptr);

    struct Case {
        const char* name;
        std::list<SBoard> keys;
        std::vector<Bytes> start;
        std::vector<Bytes> end;
    };
    // In the first case the keys start with 4107 (screen 7), but 4106 (screen 3) comes earlier in
    // the device, so 3 is expected before 7. Keys that find no screen still give one bracket with
    // flag 0, and so does an empty list. Once a screen is found, as in the last case, the
    // unmatched keys add nothing, not even that flag 0 bracket.
    const Case cases[] = {
        // The cards are met in the device's board order, whatever the key order.
        {"two screens, first seen first",
         {b->getBoardKey(), a->getBoardKey(), c->getBoardKey()},
         {batchStart(1, 3), batchStart(1, 7)},
         {batchEnd(1, 3), batchEnd(1, 7)}},
        {"cards of no screen", {lone->getBoardKey()}, {batchStart(0, 0)}, {batchEnd(0, 0)}},
        {"no keys at all", {}, {batchStart(0, 0)}, {batchEnd(0, 0)}},
        {"a card's last screen", {leaver->getBoardKey()}, {batchStart(1, 5)}, {batchEnd(1, 5)}},
        {"keys of other boards are ignored",
         {SBoard{kBackSlot, Board_Back}, SBoard{4200, kNetportCard}, a->getBoardKey()},
         {batchStart(1, 3)},
         {batchEnd(1, 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setBatchStart_ex(c.keys, BatchParamType_Normal)), c.start);
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setBatchEnd_ex(c.keys, BatchParamType_Normal)), c.end);
    }
    // Nothing is sent by the builders.
    EXPECT_TRUE(out.queued.empty() && out.composites.empty() && out.atOnce.empty());
}

TEST_F(BatchFrames, RequestGoesToTheBackBoardWithTheBatchType)
{
    ASSERT_NE(backBoard(), nullptr);
    const auto frames = CArmToFpgaFrame::setBatchStart_ex(std::list<SBoard>{}, BatchParamType_StationLogo);
    ASSERT_EQ(frames.size(), 1u);
    const SFrameWrapper& w = *frames.front();
    EXPECT_EQ(lanFrame(w), batchStart(0, 0, 4));
    EXPECT_EQ(w.slot, kBackSlot);
    EXPECT_EQ(w.boardType, Board_Back);
    // Interval values count microseconds, as the delay entry test shows with 100 ms giving 100000,
    // so this is a wait of 1 ms.
    EXPECT_EQ(w.interval.value, 1000u);
    EXPECT_EQ(w.channelType, FrameChannelType_ATF_LAN);
}

// The fade flag is held per screen and checked when the end is built. The start is expected for
// every type in the table, while the end disappears unless its own type is BatchParamType_Fade,
// which is 2 on the wire.
TEST_F(BatchFrames, RunningFadeHoldsBackTheBatchEndExceptOfTheFadeItself)
{
    ASSERT_NE(backBoard(), nullptr);
    auto* card = netportCard(4106, {{0, 0}});
    ASSERT_NE(card, nullptr);
    auto screen = screenOf(2, {card});
    CFadeProcess::setWorking(SScreenGroupId(2), true);
    const std::list<SBoard> keys{card->getBoardKey()};
    struct Case {
        EBatchParamType type;
        std::vector<Bytes> end;
    };
    const Case cases[] = {
        {BatchParamType_Normal, {}},
        {BatchParamType_Osd, {}},
        {BatchParamType_StationLogo, {}},
        {BatchParamType_Fade, {batchEnd(1, 2, 2)}},
    };
    // The checks in this loop are EXPECT, not ASSERT, so a mismatch does not leave the test before
    // the fade flag is cleared below.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const auto type = static_cast<uint8_t>(c.type);
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setBatchStart_ex(keys, c.type)),
                  std::vector<Bytes>{batchStart(1, 2, type)});
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setBatchEnd_ex(keys, c.type)), c.end);
        // The overload taking screens has to follow the same hold-back rule as the one taking
        // board keys.
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setBatchEnd_ex(std::vector{screen}, c.type)), c.end);
    }
    // Only the flag changes here. The same keys and the Normal type, which gave no end in the
    // loop, now give one.
    CFadeProcess::setWorking(SScreenGroupId(2), false);
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setBatchEnd_ex(keys, BatchParamType_Normal)),
              std::vector<Bytes>{batchEnd(1, 2)});
}

TEST_F(BatchFrames, ScreenOverloads)
{
    ASSERT_NE(backBoard(), nullptr);
    auto* card = netportCard(4106, {{0, 0}});
    ASSERT_NE(card, nullptr);
    auto mapped = screenOf(4, {card});
    auto empty = screenkit::listedScreen(SScreenGroupId(6));
    using Screens = std::vector<std::shared_ptr<COutputGroup>>;
    // A screen without cards still gets a bracket, without a screen.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setBatchStart_ex(Screens{mapped, empty}, BatchParamType_Normal)),
              (std::vector<Bytes>{batchStart(1, 4), batchStart(0, 0)}));
    // The batch end names the screens themselves.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setBatchEnd_ex(Screens{mapped, empty}, BatchParamType_Normal)),
              (std::vector<Bytes>{batchEnd(1, 4), batchEnd(1, 6)}));
    // An empty screen list gives no frame at all, unlike an empty key list, which still gives one
    // bracket without a screen.
    EXPECT_TRUE(CArmToFpgaFrame::setBatchStart_ex(Screens{}, BatchParamType_Normal).empty());
    EXPECT_TRUE(CArmToFpgaFrame::setBatchEnd_ex(Screens{}, BatchParamType_Normal).empty());
}

// backBoard() must not be called in this test, because the call itself brings the board into the
// device. The card and screen are otherwise valid, so the absent board is the only reason for the
// empty results.
TEST_F(BatchFrames, NoBracketsWithoutABackBoard)
{
    auto* card = netportCard(4106, {{0, 0}});
    ASSERT_NE(card, nullptr);
    auto screen = screenOf(1, {card});
    const std::list<SBoard> keys{card->getBoardKey()};
    {
        // The capture lives only for this block, so the log check covers just the two calls made
        // with board keys.
        FpgaLogCapture logs;
        EXPECT_TRUE(CArmToFpgaFrame::setBatchStart_ex(keys, BatchParamType_Normal).empty());
        EXPECT_TRUE(CArmToFpgaFrame::setBatchEnd_ex(keys, BatchParamType_Normal).empty());
        EXPECT_EQ(logs.text().find("setBatchEnd_ex_vora is"), std::string::npos);
    }
    EXPECT_TRUE(CArmToFpgaFrame::setBatchStart_ex(std::vector{screen}, BatchParamType_Normal).empty());
    EXPECT_TRUE(CArmToFpgaFrame::setBatchEnd_ex(std::vector{screen}, BatchParamType_Normal).empty());
}

TEST(DelayEntry, CarriesItsWaitAndNoBytes)
{
    const auto frames = CArmToFpgaFrame::setDelayFrame_ex_Ms(CframeIntervalMs(100));
    ASSERT_EQ(frames.size(), 1u);
    const SFrameWrapper& w = *frames.front();
    EXPECT_EQ(w.isDelayFrame, 1);
    EXPECT_EQ(w.interval.value, 100000u);
    EXPECT_EQ(w.bufferSize, 0u);
}

namespace {
// Frames of one output-port disable per chip, all ports set to `bits`.
Bytes portDisable(uint16_t slot, uint8_t chip, uint8_t bits)
{
    // The first five bytes are the command and zeros. The resize fills only the bytes it adds, so
    // the ten from index 5 to 14 take `bits`, one bit per port: 0xFF switches off all eight ports
    // of a byte.
    Bytes body{0x38, 0, 0, 0, 0};
    body.resize(15, bits);
    return onWire(frame(slot, 0x84, 0, 0, chip, body));
}
Bytes screenEnable(uint16_t slot, uint8_t idx, uint8_t screenOff)
{
    // The byte after the command is 1 when the card is to be blanked.
    return onWire(frame(slot, 0x84, 1, idx, 0, {0x81, screenOff}));
}
}  // namespace

class PowerOnSequence : public FrameModelTest {
protected:
    // The hook stands in for the real sleep, so the sequence runs without waiting. Storing the
    // number of sends made so far with each pause lets a test check where in the sequence the
    // pause fell.
    void SetUp() override
    {
        FrameModelTest::SetUp();
        CArmToFpgaFrame::setPowerOnSleepForTesting([this](std::chrono::milliseconds pause) {
            pauses.push_back({pause, out.composites.size() + out.queued.size()});
        });
    }
    // The hook is set through a static function and captures this fixture, so it has to be removed
    // before the fixture is destroyed.
    void TearDown() override
    {
        CArmToFpgaFrame::setPowerOnSleepForTesting(nullptr);
        FrameModelTest::TearDown();
    }
    // Each pause with the number of sends before it.
    std::vector<std::pair<std::chrono::milliseconds, std::size_t>> pauses;
};

TEST_F(PowerOnSequence, StartBlanksScreensAndSwitchesEveryPortOffBeforeTheParameters)
{
    ASSERT_NE(backBoard(), nullptr);
    // Each pair is chip and port. This card spans chips 0 and 1 and therefore needs two
    // port-disable frames, while the spare card needs one.
    auto* inScreen = netportCard(4106, {{0, 0}, {1, 1}});
    // This card is on no screen, so it gets no screen-enable frame, yet its ports must still be
    // switched off.
    auto* spare = netportCard(4107, {{0, 0}});
    ASSERT_TRUE(inScreen && spare);
    auto screen = screenOf(3, {inScreen});
    CArmToFpgaFrame engine(device()->getDeviceSimulatorHelper(), "power-on");

    engine.paramInitStartPowerOn({screen});

    // Only a lower bound is checked because the parameter sends follow the first two composites.
    // It must be an ASSERT, as both are indexed below.
    ASSERT_GE(out.composites.size(), 2u);
    // Batch start, the screen's card switched off, batch end: one composite.
    EXPECT_EQ(lanFrames(wrappersOf(out.composites[0])),
              (std::vector<Bytes>{batchStart(1, 3), screenEnable(4106, 3, 1), batchEnd(1, 3)}));
    // Every output card, every chip: all ports off.
    EXPECT_EQ(lanFrames(wrappersOf(out.composites[1])),
              (std::vector<Bytes>{portDisable(4106, 0, 0xFF), portDisable(4106, 1, 0xFF), portDisable(4107, 0, 0xFF)}));
    // One second after those two, one second at the very end.
    ASSERT_EQ(pauses.size(), 2u);
    // The count includes queued frames as well as composites, so 2 also shows that no parameter
    // was queued before the first pause.
    EXPECT_EQ(pauses[0], std::make_pair(std::chrono::milliseconds(1000), std::size_t{2}));
    EXPECT_EQ(pauses[1].first, std::chrono::milliseconds(1000));
    // The count at the last pause equals the final total, so nothing is sent after it.
    EXPECT_EQ(pauses[1].second, out.composites.size() + out.queued.size());
}

TEST_F(PowerOnSequence, EndRestoresStoredEnableStateThenStoredPortFlags)
{
    ASSERT_NE(backBoard(), nullptr);
    auto* card = netportCard(4106, {{0, 0}, {0, 3}, {1, 9}});
    ASSERT_NE(card, nullptr);
    auto screen = screenOf(2, {card});
    // The stored 1 comes back as 1 in the enable frame below, the same byte that blanks a card in
    // the start sequence. A screen stored as off thus stays off after power-on.
    screen->getRealTimeParam()->EnableScreen(1);
    for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
        // Only port 3 is stored as disabled. On chip 0 that sets bit 3 of the first flag byte, 1
        // << 3 = 0x08, and port 0 leaves its bit clear. Chip 1 has no disabled port, but its
        // all-zero frame is still needed to undo the 0xFF sent at the start.
        port->SetDisable(port->GetPortIdxToBoard() == 3 ? 1 : 0);
    }

    CArmToFpgaFrame::paramInitEndPowerOn({screen});

    // Screen state and port flags share one composite, with the batch end placed before the port
    // frames.
    ASSERT_EQ(out.composites.size(), 1u);
    Bytes chip0{0x38, 0, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes chip1{0x38, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(
        lanFrames(wrappersOf(out.composites[0])),
        (std::vector<Bytes>{batchStart(1, 2), screenEnable(4106, 2, 1), batchEnd(1, 2),
                            onWire(frame(4106, 0x84, 0, 0, 0, chip0)), onWire(frame(4106, 0x84, 0, 0, 1, chip1))}));
    // The closing half does not wait; both pauses belong to the start sequence.
    EXPECT_TRUE(pauses.empty());
}
