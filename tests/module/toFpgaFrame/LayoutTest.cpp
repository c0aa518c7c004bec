// Layouts of the net ports and the switch that makes an output card use them.
#include "module/og/basePara/COutputGroupBasePara.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"
#include "tests/support/ScreenFeatureKit.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace outputkit;
using framekit::lanFrames;

namespace {
// Given as the port index, this value makes the layout calls cover every net port of the cards
// named by the keys instead of one device-wide port.
constexpr uint16_t kAllPorts = 0xFFFF;

// The switch frame for one chip of a card. The flag is the last of the nine body bytes, so a frame
// that switches off differs from one that switches on only there.
Bytes enableFrame(uint16_t slot, uint8_t screenIdx, uint8_t chip, uint8_t flag)
{
    return wire(slot, 0x84, 1, screenIdx, chip, Body(9, 0x8A, 0xFF).u8(2, 0xFF).u8(5, 1).u8(7, 1).u8(8, flag));
}

// The frame that carries a layout to one chip. The 16-bit field at body byte 5 counts the data
// plus four, so 20 data bytes give 24; the flag sits at byte 11 and the data starts at byte 12.
Bytes layoutFrame(uint16_t slot, uint8_t chip, uint8_t portIdx, uint8_t flag, const Bytes& data)
{
    Body body(12 + data.size(), 0x8A);
    body.u16(1, portIdx).u16(5, static_cast<uint16_t>(data.size() + 4)).u8(7, 2).u8(8, 2).u8(11, flag);
    for (std::size_t i = 0; i < data.size(); ++i) {
        body.u8(12 + i, data[i]);
    }
    return wire(slot, 0x84, 0, 0, chip, body);
}

// `count` bytes 1, 2, 3 ...
Bytes counting(std::size_t count)
{
    Bytes bytes(count);
    // The start value is a uint8_t, so the pattern wraps from 255 to 0 and can fill the 3429-byte
    // layouts below as well.
    std::iota(bytes.begin(), bytes.end(), uint8_t{1});
    return bytes;
}
}  // namespace

// One card in slot 4100 whose two ports lie on different chips, side by side on screen 3 with 128
// x 64 pixels each. Different chips let a test tell the copy for a port's own chip from the one
// for chip 0.
class LayoutFrames : public OutputCardFrameTest {
protected:
    void SetUp() override
    {
        OutputCardFrameTest::SetUp();
        // Each pair is a chip and a port index: index 0 on chip 1 and index 1 on chip 2, which are
        // the numbers the expected frames repeat.
        card = netportCard(4100, {{1, 0}, {2, 1}});
        ASSERT_NE(card, nullptr);
        screen = newScreen(3, 1);
        // The switch frames carry flag 1 only while the screen has layouts enabled, so without
        // this line the closing switch-on frames would carry 0.
        screen->getBasePara()->EnableLayout(1);
        place(card, screen, {{0, 0, 128, 64}, {128, 0, 128, 64}});
    }
    std::list<SBoard> keys() const { return {card->getBoardKey()}; }

    CNetportOrFiberBoardSimulator* card = nullptr;
    std::shared_ptr<COutputGroup> screen;
};

TEST_F(LayoutFrames, EachCardsLayoutsGoBetweenASwitchOffAndASwitchOn)
{
    // A card in service that is never placed on a screen. It is named first in the keys below, yet
    // must add neither switch nor layout frames.
    auto* idle = netportCard(4101, {{0, 0}});
    ASSERT_NE(idle, nullptr);
    const Bytes data = counting(20);
    // Each net port's layout goes to its own chip and to chip 0; the card without a screen gets nothing.
    const std::vector<Bytes> expected{enableFrame(4100, 3, 1, 0),       enableFrame(4100, 3, 2, 0),
                                      layoutFrame(4100, 1, 0, 5, data), layoutFrame(4100, 0, 0, 5, data),
                                      layoutFrame(4100, 2, 1, 5, data), layoutFrame(4100, 0, 1, 5, data),
                                      enableFrame(4100, 3, 1, 1),       enableFrame(4100, 3, 2, 1)};
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setLayoutConnectionData_ex({idle->getBoardKey(), card->getBoardKey()},
                                                                    SGlobalPort(kAllPorts), 5, data.data(), 20, 0)),
              expected);

    // Sent at once as one serial frame.
    CArmToFpgaFrame::setLayoutConnectionData(keys(), SGlobalPort(kAllPorts), 5, data.data(), 20, 0);
    // The sending form must put all eight frames into one composite. Unwrapping it has to give the
    // same list in the same order, so the switch-off frames still come before the layouts and the
    // switch-on frames after them.
    ASSERT_EQ(out.composites.size(), 1u);
    EXPECT_EQ(lanFrames(wrappersOf(out.composites[0])), expected);
    EXPECT_TRUE(out.queued.empty());
}

TEST_F(LayoutFrames, TheSwitchFollowsTheScreensLayoutEnable)
{
    struct Case {
        uint8_t screenEnable;
        uint8_t flag;
        uint8_t sent;
    };
    // The flag that goes out is the AND of the screen's enable and the requested flag: a request
    // of 1 on a screen with layouts disabled is still sent, but as 0.
    const Case cases[] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.screenEnable) << " " << int(c.flag));
        screen->getBasePara()->EnableLayout(c.screenEnable);
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::enableLayout_ex(keys(), c.flag)),
                  (std::vector<Bytes>{enableFrame(4100, 3, 1, c.sent), enableFrame(4100, 3, 2, c.sent)}));
    }
    // The dispatcher's switch-on step: the same frames with flag 1.
    screen->getBasePara()->EnableLayout(1);
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::EnableLayoutConnection_ex(keys())),
              (std::vector<Bytes>{enableFrame(4100, 3, 1, 1), enableFrame(4100, 3, 2, 1)}));
    // Once the card has left its screen there is no screen to take the enable from, and both forms
    // build nothing rather than a switch-off frame.
    leave(card);
    EXPECT_TRUE(CArmToFpgaFrame::enableLayout_ex(keys(), 1).empty());
    EXPECT_TRUE(CArmToFpgaFrame::EnableLayoutConnection_ex(keys()).empty());
}

TEST_F(LayoutFrames, StoredLayoutsAreSentWholeAndInTheScreensVirtualPixels)
{
    const auto ports = card->getPortSimulators<CNetportSimulator*>();
    ASSERT_EQ(ports.size(), 2u);
    std::array<uint8_t, tagSComplexLayout::kTableSize> stored{};
    // Entry 0: x 10, y 10, width 100, height 50; the rest a pattern that mode 0 leaves alone.
    for (std::size_t i = 10; i < stored.size(); ++i) {
        // The cast keeps the low byte of the product, which gives entries 1 and up values that
        // differ from each other and from zero, so a conversion that touches the wrong entry shows
        // up.
        stored[i] = static_cast<uint8_t>(i * 7);
    }
    // Four big-endian 16-bit fields, x, y, width and height, then two bytes that the conversion
    // must carry over unchanged.
    const uint8_t first[] = {0, 10, 0, 10, 0, 100, 0, 50, 0xAB, 0xCD};
    std::copy(std::begin(first), std::end(first), stored.begin());
    // Only the first port gets a stored table. The second keeps none, which is why its layout is
    // expected below as 1280 zero bytes.
    ASSERT_TRUE(ports[0]->SetComplexLayout(1, std::vector<uint8_t>(stored.begin(), stored.end())));

    // The dispatcher's form: every port, the stored layouts.
    const auto frames = lanFrames(CArmToFpgaFrame::setLayout_ex(keys(), SGlobalPort(kAllPorts), 0, nullptr, 0, 1));
    // Two ports, each sent to its own chip and then to chip 0, so index 2 is the second port's
    // frame for its own chip.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], layoutFrame(4100, 1, 0, 0, Bytes(stored.begin(), stored.end())));
    // 16 header bytes, 12 body bytes before the data and the 1280 bytes of the table.
    EXPECT_EQ(frames[0].size(), 1308u);
    EXPECT_EQ(frames[2], layoutFrame(4100, 2, 1, 0, Bytes(1280, 0)));

    // Mode 1 doubles the first 40 entries; port 0 starts the canvas, so its entries move one pixel
    // left and up instead of growing.
    featurekit::setVirtualPixel(*screen, 1, 0);
    Bytes converted(stored.begin(), stored.end());
    // Entry 0 worked by hand: positions become 10 * 2 - 1 = 19, sizes 100 * 2 = 200 and 50 * 2 =
    // 100, and the last two bytes stay.
    const uint8_t doubled[] = {0, 19, 0, 19, 0, 200, 0, 100, 0xAB, 0xCD};
    std::copy(std::begin(doubled), std::end(doubled), converted.begin());
    // Entry 0 is already done above and the loop stops before entry 40, so the bytes from offset
    // 400 on are expected exactly as stored.
    for (std::size_t e = 1; e < 40; ++e) {
        const std::size_t at = e * 10;
        for (std::size_t k = 0; k < 8; k += 2) {
            // Fields are big-endian. The x of entry 1 is made of the bytes 70 and 77, 0x464D;
            // doubled it is 0x8C9A, and less one for a position 0x8C99. Doubling wraps at 16 bits,
            // as the cast below shows.
            const auto value = static_cast<uint16_t>((stored[at + k] << 8) | stored[at + k + 1]);
            const bool position = k < 4;
            auto scaled = static_cast<uint16_t>(value * 2);
            // A position of 0 stays 0; taking one away from it would wrap to 65535.
            if (position && scaled != 0) {
                --scaled;
            }
            converted[at + k] = static_cast<uint8_t>(scaled >> 8);
            converted[at + k + 1] = static_cast<uint8_t>(scaled & 0xFF);
        }
    }
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setLayout_ex(keys(), SGlobalPort(kAllPorts), 0, nullptr, 0, 1)).front(),
              layoutFrame(4100, 1, 0, 0, converted));
}

TEST_F(LayoutFrames, OnePortByItsDeviceWideIndex)
{
    const Bytes data = counting(30);
    // Global port 1 is the card's second port, on chip 2; the keys are not used.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setLayout_ex({}, SGlobalPort(1), 7, data.data(), 30, 0)),
              std::vector<Bytes>{layoutFrame(4100, 2, 1, 7, data)});

    // Two ways to miss: an index at the device-wide limit, and index 2, which none of this card's
    // ports has. The keys name a card with ports both times, and still nothing may be sent.
    const auto beyond = static_cast<uint16_t>(device()->getSlotConfig()->GetAllOutputBoardMaxNetportCnt());
    for (uint16_t port : {beyond, uint16_t(2)}) {
        SCOPED_TRACE(port);
        EXPECT_TRUE(CArmToFpgaFrame::setLayout_ex(keys(), SGlobalPort(port), 7, data.data(), 30, 0).empty());
    }
    // A port that serves no screen.
    leave(card);
    // Port 1 exists and gave a frame above; without a screen it gives none.
    EXPECT_TRUE(CArmToFpgaFrame::setLayout_ex(keys(), SGlobalPort(1), 7, data.data(), 30, 0).empty());
}

TEST_F(LayoutFrames, LayoutThatDoesNotFitAFrameIsRefusedWhole)
{
    // The longest layout accepted: 12 bytes before the data and 3428 of data make a body of 3440
    // bytes, 3456 with the header. One byte more is refused, not cut short.
    const Bytes largest = counting(3428);
    const auto fits = lanFrames(CArmToFpgaFrame::setLayout_ex({}, SGlobalPort(0), 0, largest.data(), 3428, 0));
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_EQ(fits[0], layoutFrame(4100, 1, 0, 0, largest));

    const Bytes tooLong = counting(3429);
    FpgaLogCapture log;
    EXPECT_TRUE(CArmToFpgaFrame::setLayout_ex({}, SGlobalPort(0), 0, tooLong.data(), 3429, 0).empty());
    EXPECT_NE(log.text().find("layout of 3429 bytes refused"), std::string::npos) << log.text();
    // Nothing is switched off for a layout that cannot follow.
    EXPECT_TRUE(CArmToFpgaFrame::setLayoutConnectionData_ex(keys(), SGlobalPort(kAllPorts), 0, tooLong.data(), 3429, 0)
                    .empty());
    // A length without bytes.
    EXPECT_TRUE(CArmToFpgaFrame::setLayoutConnectionData_ex(keys(), SGlobalPort(kAllPorts), 0, nullptr, 10, 0).empty());
    // The sending form must hand over nothing at all when its list comes out empty, not an empty
    // composite.
    CArmToFpgaFrame::setLayoutConnectionData(keys(), SGlobalPort(kAllPorts), 0, nullptr, 10, 0);
    EXPECT_TRUE(out.composites.empty());
}

TEST_F(LayoutFrames, ASingleFrameStillTravelsAsASerialFrame)
{
    // The keys name a card without a screen, so only the one port's layout is built.
    auto* idle = netportCard(4101, {{0, 0}});
    ASSERT_NE(idle, nullptr);
    const Bytes data = counting(10);
    // The card named by the key has no screen and so gives no switch frames, while the port index
    // alone picks the second port of the card in slot 4100. A single device-wide port also goes to
    // its own chip only, without the copy to chip 0.
    CArmToFpgaFrame::setLayoutConnectionData({idle->getBoardKey()}, SGlobalPort(1), 0, data.data(), 10, 0);
    ASSERT_EQ(out.composites.size(), 1u);
    EXPECT_EQ(lanFrames(wrappersOf(out.composites[0])), std::vector<Bytes>{layoutFrame(4100, 2, 1, 0, data)});

    // The screens' form of the switch leaves it to the dispatcher.
    CArmToFpgaFrame::EnableLayoutConnection({screen});
    // Still the one composite from the call before, so this call sent nothing.
    EXPECT_EQ(out.composites.size(), 1u);
    EXPECT_TRUE(out.queued.empty());
}
