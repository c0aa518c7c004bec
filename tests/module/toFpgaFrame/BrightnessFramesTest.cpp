// Brightness and levels of output ports (0x80) and a screen's automatic
// brightness (0x58).
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "support/ScreenTestKit.h"
#include "tests/module/toFpgaFrame/ColorFrameKit.h"

#include <gtest/gtest.h>

using namespace colorkit;
using framekit::frame;
using framekit::kNetportCard;
using framekit::lanFrames;
using framekit::onWire;

namespace {
constexpr uint8_t kNet = 0x84;
constexpr uint8_t kLinear = 0x02;

using Record = std::array<uint8_t, 8>;

// Six bytes of head with the sub-command at offset 1, then 8-byte records back to back, so record
// i starts at 6 + 8 * i. Five ports give 46 bytes.
Bytes brightBody(uint8_t subCommand, const std::vector<Record>& records)
{
    Bytes b = body(6, 0x80, {{1, subCommand}});
    for (const Record& r : records) {
        b.insert(b.end(), r.begin(), r.end());
    }
    return b;
}

// The record of a port without a screen: brightness and the three colour levels full, flag byte 0.
constexpr Record kFull{255, 255, 255, 255, 0, 0, 0, 0};
}  // namespace

class BrightnessFrames : public ColorFrameTest {
protected:
    // A screen at `bright` and 6500 K with full levels.
    static std::shared_ptr<COutputGroup> screenAt(uint8_t id, uint16_t bright, uint8_t flag = 0)
    {
        auto screen = screenkit::listedScreen(SScreenGroupId(id));
        // This writes an all-zero temperature record, so the levels have to be set after it; the
        // other order would leave the screen with zero levels. A level of 10000 stands for 100 %.
        zeroColour(*screen);
        screen->getColor()->SetOGBright(bright);
        setColorTemperature(*screen, flag, 6500, 10000, 10000, 10000);
        return screen;
    }
};

TEST_F(BrightnessFrames, VideoOutputRecordOfEachPortOnEveryChip)
{
    // Two ports on chip 0 and three on chip 1 make one list of five records. Each of the two chips
    // gets a frame with the full list, not just the records of its own ports.
    auto* card = videoCard(4106, 0xA4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 9}});
    ASSERT_NE(card, nullptr);
    const std::vector<CVideoOutputPortSimulator*> ports = card->getPortSimulators<CVideoOutputPortSimulator*>();
    auto full = screenAt(1, 10000);
    auto measuring = screenAt(2, 10000);
    // The measuring colour space changes the colour bytes: this screen's record expects 255
    // throughout, where the other screen at full brightness gives 254.
    setMeasuring(*measuring, true);
    auto half = screenAt(3, 5000);
    screenkit::serveScreen(ports[0], full);
    screenkit::serveScreen(ports[2], measuring);
    screenkit::serveScreen(ports[3], full);
    // The port's own brightness scales the screen's: 100 % times 50 % gives 127, the byte that
    // ports[4] gets from its 50 % screen.
    ports[3]->SetBright(5000);
    screenkit::serveScreen(ports[4], half);
    // 200 %: the brightness byte stops at 255 rather than wrapping.
    ports[1]->SetBright(20000);

    // The colour bytes are truncated, the brightness byte rounded; index 9 is
    // past the last record and takes it.
    const Bytes expected = brightBody(0x02, {{255, 254, 254, 254, 0, 0, 0, 0},
                                             kFull,
                                             kFull,
                                             {127, 254, 254, 254, 0, 0, 0, 0},
                                             {127, 254, 254, 254, 0, 0, 0, 0}});
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setOutputVideoBright_ex(4106, static_cast<ESubBoardID>(0xA4), 0)),
              (std::vector<Bytes>{frame(4106, 0xA4, 0, 0, 0, expected), frame(4106, 0xA4, 0, 0, 1, expected)}));

    CArmToFpgaFrame::setOutputVideoBright(4106, static_cast<ESubBoardID>(0xA4), 0);
    ASSERT_EQ(out.composites.size(), 1u);
    EXPECT_EQ(lanFrames(wrappersOf(out.composites[0])),
              (std::vector<Bytes>{frame(4106, 0xA4, 0, 0, 0, expected), frame(4106, 0xA4, 0, 0, 1, expected)}));
}

TEST_F(BrightnessFrames, EveryVideoOutputCardWithTheHdbaseTCardOnChipZero)
{
    auto* hdmi = videoCard(4106, 0xA4, {{1, 0}});
    auto* hdbaseT = videoCard(4107, 0xA8, {{1, 0}, {2, 1}});
    ASSERT_NE(hdmi, nullptr);
    ASSERT_NE(hdbaseT, nullptr);
    ASSERT_NE(netportCard(4108, {{0, 0}}), nullptr);

    const Bytes one = brightBody(0x02, {kFull});
    const Bytes two = brightBody(0x02, {kFull, kFull});
    // Slot 0xFFFF with type 0 stands for all video output cards, and the net-port card is left
    // out. The 0xA8 card has ports on chips 1 and 2 and gets one frame for each, both addressed to
    // chip 0. A single record makes a 16 + 14 = 30-byte frame, which is padded on the link; two
    // records make 38 bytes and need no padding.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setOutputVideoBright_ex(0xFFFF, static_cast<ESubBoardID>(0), 0)),
              (std::vector<Bytes>{onWire(frame(4106, 0xA4, 0, 0, 1, one)), frame(4107, 0xA8, 0, 0, 0, two),
                                  frame(4107, 0xA8, 0, 0, 0, two)}));
}

TEST_F(BrightnessFrames, NetPortRecordOfEachPortState)
{
    auto* card = putInService<CNetportBoardSimulator>(4106, kNetportCard, BoardSet_Output);
    ASSERT_NE(card, nullptr);
    for (uint8_t i = 0; i < 8; ++i) {
        const SAllChipIdx chip(i < 2 ? 0 : 1);
        // A fibre port among net ports: its record must still take up its place, all zero, or the
        // records after it would shift.
        if (i == 4) {
            card->createPortSimulator<CFiberPortSimulator>(chip, SFpgaChipPort(i), SGlobalPort(i), i);
        } else {
            card->createPortSimulator<CNetportSimulator>(chip, SFpgaChipPort(i), SGlobalPort(i), i);
        }
    }
    const std::vector<COutputPortSimulator*> ports = card->getPortSimulators<COutputPortSimulator*>();
    auto linear = screenAt(1, 10000, kLinear);
    auto gamma = screenAt(2, 5000);
    auto grouped = screenAt(3, 10000);
    auto measuring = screenAt(4, 10000, kLinear);
    setMeasuring(*measuring, true);
    COutputGroupNetworkPort* groups = grouped->getNetworkPort();
    groups->setNetworkPortGroupEnable(1);
    // Port index 2 is put in two groups, at 20 % and 50 %, and the higher one counts. ports[3] is
    // served by the same screen but listed in no group, so its brightness is 0 while grouping is
    // on.
    const COutputGroupNetworkPort::SNetworkPortInfo port2{4106, kNet, 0, 0, 2};
    groups->setNetworkPortGroupInfo(1, {port2});
    groups->setNetworkPortGroupInfo(3, {port2});
    groups->setNetworkPortGroupBrightness(1, 2000);
    groups->setNetworkPortGroupBrightness(3, 5000);
    screenkit::serveScreen(ports[0], linear);
    screenkit::serveScreen(ports[1], gamma);
    screenkit::serveScreen(ports[2], grouped);
    screenkit::serveScreen(ports[3], grouped);
    screenkit::serveScreen(ports[4], linear);
    screenkit::serveScreen(ports[6], linear);
    ports[6]->SetBright(5000);
    screenkit::serveScreen(ports[7], measuring);

    // With the linear flag the brightness byte is 255 times the share, so 50 % gives 127.5, cut to
    // 127. Without it the share is raised to 0.4 first: 255 * 0.5^0.4 is about 193.2, hence 193.
    // The fifth byte of a record is 1 for the linear screens.
    const Bytes expected = brightBody(0x01, {
                                                {255, 255, 255, 255, 1, 0, 0, 0},  // linear: B = 255
                                                {193, 255, 255, 255, 0, 0, 0, 0},  // gamma 0.4 at 50 %
                                                {193, 255, 255, 255, 0, 0, 0, 0},  // its highest group: 50 %
                                                {0, 255, 255, 255, 0, 0, 0, 0},    // groups on, in none
                                                {},                                // fibre port
                                                kFull,                             // no screen
                                                {127, 255, 255, 255, 1, 0, 0, 0},  // port at 50 %, not rounded
                                                {255, 255, 255, 255, 1, 0, 0, 0},  // measuring colour space
                                            });
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setNetportBright_ex(std::list<SBoard>{card->getBoardKey()})),
              (std::vector<Bytes>{frame(4106, kNet, 0, 0, 0, expected), frame(4106, kNet, 0, 0, 1, expected)}));
}

TEST_F(BrightnessFrames, NetPortIndexPastTheLastRecordWritesRecordForty)
{
    auto* card = putInService<CNetportBoardSimulator>(4106, kNetportCard, BoardSet_Output);
    ASSERT_NE(card, nullptr);
    for (uint8_t i = 0; i < 40; ++i) {
        card->createPortSimulator<CNetportSimulator>(SAllChipIdx(0), SFpgaChipPort(i), SGlobalPort(i), i);
    }
    // Board index 45 lies beyond the 41 records. This is the one port with a linear screen, so the
    // 1 in the fifth byte of the last record shows where its data landed.
    auto* last = card->createPortSimulator<CNetportSimulator>(SAllChipIdx(0), SFpgaChipPort(40), SGlobalPort(40), 45);
    screenkit::serveScreen(last, screenAt(1, 10000, kLinear));

    std::vector<Record> records(40, kFull);
    records.push_back({255, 255, 255, 255, 1, 0, 0, 0});
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setNetportBright_ex(std::list<SBoard>{card->getBoardKey()})),
              std::vector<Bytes>{frame(4106, kNet, 0, 0, 0, brightBody(0x01, records))});
}

TEST_F(BrightnessFrames, EveryCardWithoutKeysTakesOnlyNetPortCards)
{
    ASSERT_NE(netportCard(4106, {{0, 0}}), nullptr);
    ASSERT_NE(videoCard(4107, 0xA4, {{0, 0}}), nullptr);
    // One port: a short frame, padded on the link.
    const std::vector<Bytes> expected{onWire(frame(4106, kNet, 0, 0, 0, brightBody(0x01, {kFull})))};
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setNetportBright_ex()), expected);
    CArmToFpgaFrame::setNetportBright();
    ASSERT_EQ(out.queued.size(), 1u);
    EXPECT_EQ(lanFrame(*out.queued[0]), expected[0]);
}

TEST_F(BrightnessFrames, AutomaticBrightnessToEachCardOfTheScreen)
{
    auto* first = netportCard(4106, {{0, 0}});
    auto* second = videoCard(4107, 0xA4, {{1, 0}});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto screen = screenOf(5, {first, second});
    screen->getColor()->SetOGAutoBright(1, 80);

    // The null screen in the list is passed over and must not stop the screen after it.
    CArmToFpgaFrame::setOGAutoBright({nullptr, screen});
    // Byte 5 is the switch and byte 6 the value: 80 is 0x50.
    const Bytes autoBright = body(15, 0x58, {{5, 0x01}, {6, 0x50}});
    // Queued one by one; 31 bytes are padded to 32 on the link.
    std::vector<Bytes> expected{frame(4106, kNet, 1, 5, 0, autoBright), frame(4107, 0xA4, 1, 5, 0, autoBright)};
    for (Bytes& bytes : expected) {
        // Adds the one zero byte but leaves the body length in the header at 15, because the
        // sending path keeps the builder's length.
        bytes.resize(32, 0);
    }
    ASSERT_EQ(out.queued.size(), 2u);
    EXPECT_EQ(lanFrame(*out.queued[0]), expected[0]);
    EXPECT_EQ(lanFrame(*out.queued[1]), expected[1]);
}
