// The output HDR frames of a screen's output cards, and the output timing and
// HDMI-transmitter frames of video output cards.
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "support/ScreenTestKit.h"
#include "tests/module/toFpgaFrame/ColorFrameKit.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace colorkit;
using framekit::frame;
using framekit::lanFrames;

namespace {
constexpr uint8_t kHdr = 0x30;
// Length of an HDR body in bytes. The last value written below sits at offset 58, so the bytes
// from 60 on are the same in every expected body.
constexpr std::size_t kHdrBody = 88;
constexpr uint8_t kNet = 0x84;

// The HDR data the mode-16 screens take from the input card. sourceHdrBody() is its counterpart on
// the wire, so a value changed here must be changed there too.
tagSVibVideoHDRInfo sourceHdr()
{
    tagSVibVideoHDRInfo info;
    info.colorimetry = 4;
    info.grayRange = 1;
    info.colorSpace = 3;
    info.bSupportHdr = 1;
    info.metadata.EOTFRange = 2;
    info.metadata.GreenPrimary = {100, 200};
    info.metadata.BluePrimary = {300, 400};
    info.metadata.RedPrimary = {500, 600};
    info.metadata.WhitePoint = {700, 800};
    info.metadata.MaxMasteringLuminance = 1000;
    info.metadata.MinMasteringLuminance = 5;
    info.metadata.MaxContentLightLevel = 900;
    info.metadata.MaxFrameAverageLightLevel = 400;
    return info;
}

Bytes sourceHdrBody()
{
    // Colour space 3 goes to offset 25, colorimetry 4 to offset 26 and the EOTF range 2 to offset
    // 35.
    Bytes b = body(kHdrBody, kHdr, {{24, 1}, {25, 3}, {26, 4}, {27, 1}, {35, 2}});
    // The primaries go out green, blue, red, then the white point, two values each. Maximum and
    // minimum mastering luminance and the two light levels follow, so the twelve values fill
    // offsets 36 to 59.
    const uint16_t values[12] = {100, 200, 300, 400, 500, 600, 700, 800, 1000, 5, 900, 400};
    for (std::size_t i = 0; i < 12; ++i) {
        putU16(b, 36 + 2 * i, values[i]);
    }
    return b;
}

// The body mode 2 gives whatever the inputs carry. Only the colour space varies, with the card
// type and its output format.
Bytes fixedHdrBody(uint8_t colorSpace)
{
    Bytes b = body(kHdrBody, kHdr, {{24, 1}, {25, colorSpace}, {26, 0x17}, {27, 2}, {35, 2}});
    // These 16 bytes take offsets 36 to 51, the place of the four primary and white point pairs in
    // sourceHdrBody(). Offsets 52 to 59, the luminance values there, are not set here.
    const uint8_t primaries[16] = {0x00, 0x00, 0x00, 0x3D, 0x9F, 0x24, 0xDA, 0x8A,
                                   0xB3, 0x1A, 0xEB, 0x09, 0x09, 0x3D, 0x47, 0x40};
    std::memcpy(b.data() + 36, primaries, sizeof primaries);
    return b;
}
}  // namespace

class OutputVideoFrames : public ColorFrameTest {};

TEST_F(OutputVideoFrames, HdrFrameOfEachModeAndCardKind)
{
    // The only input card, with its HDR data on port 1. Screens 5 to 7 refer to it: slot 4096 port
    // 1 is found, while slot 4097 and port 3 lead to nothing and so to no frame.
    ASSERT_NE(inputCard(4096, 1, sourceHdr()), nullptr);

    // Each pair is a chip and the port's index on the board. Ports on chips 0 and 1 put the HDR
    // frame on chip 3; cards with ports on chip 0 alone get it on chip 2.
    auto* netTwoChips = netportCard(4106, {{0, 0}, {1, 1}});
    auto* netMode2 = netportCard(4107, {{0, 0}});
    auto* hdmi20 = videoCard(4108, 0xB1, {{0, 0}});
    auto* hdbaseT = videoCard(4109, 0xA8, {{0, 0}, {1, 1}});
    auto* withCtrl = videoCard(4110, 0xA4, {{0, 0}});
    auto* noSourceCard = netportCard(4111, {{0, 0}});
    auto* noSourcePort = netportCard(4112, {{0, 0}});
    auto* otherMode = netportCard(4113, {{0, 0}});
    auto* lastScreenOnly = videoCard(4114, 0xA0, {{0, 0}});
    auto* noScreen = netportCard(4115, {{0, 0}});
    for (auto* card :
         std::initializer_list<COutputBoardSimulator*>{netTwoChips, netMode2, hdmi20, hdbaseT, withCtrl, noSourceCard,
                                                       noSourcePort, otherMode, lastScreenOnly, noScreen}) {
        ASSERT_NE(card, nullptr);
    }
    // The size decides the colour space here: a 0xB1 card with flag 1 gets 2 at 3840 x 2160, but 0
    // at 1920 x 1080.
    hdmi20->SetEDID(edidRecord(3840, 2160, 6000, 1));
    ASSERT_TRUE(withCtrl->AddChipSimulator(SAllChipIdx(6), BoardChipType_ARM, false));
    // With a control chip set, the HDR frame goes to chip 6 instead of chip 2, which a card with
    // ports on chip 0 alone would otherwise get.
    withCtrl->setCtrlVideoInterfacArmChip(SAllChipIdx(6));

    // Kept in a variable because lastScreenOnly's ports join this screen and leave it again below.
    auto off = screenOf(1, {netTwoChips});
    setHdr(*off, 0);
    setHdr(*screenOf(2, {netMode2}), 2);
    setHdr(*screenOf(3, {hdmi20}), 2);
    setHdr(*screenOf(4, {hdbaseT}), 2);
    setHdr(*screenOf(5, {withCtrl}), 16, 4096, kInputCard, 1);
    setHdr(*screenOf(6, {noSourceCard}), 16, 4097, kInputCard, 1);
    setHdr(*screenOf(7, {noSourcePort}), 16, 4096, kInputCard, 3);
    setHdr(*screenOf(0, {otherMode}), 5);
    // The card left screen 1: it is still told that screen's HDR.
    for (COutputPortSimulator* port : lastScreenOnly->getPortSimulators<COutputPortSimulator*>()) {
        screenkit::serveScreen(port, off);
        // Serving the screen first and then none is what makes it the card's last screen. A card
        // that never served one, like noScreen, gets no frame.
        screenkit::serveScreen(port, nullptr);
    }

    const Bytes zero = body(kHdrBody, kHdr, {});
    struct Case {
        const char* what;
        COutputBoardSimulator* card;
        std::vector<Bytes> expected;
    };
    // An empty list means the card gets no frame at all, which differs from mode 0, where a frame
    // of zeros is sent. Only the mode-2 frames name their screen in the header; the others carry
    // 0, 0.
    const Case cases[] = {
        {"mode 0: all HDR bytes zero, to the chip after the port chips",
         netTwoChips,
         {frame(4106, kNet, 0, 0, 3, zero)}},
        {"mode 2 on a net-port card", netMode2, {}},
        {"mode 2 on an HDMI 2.0 card of 3840 x 2160", hdmi20, {frame(4108, 0xB1, 1, 3, 2, fixedHdrBody(2))}},
        {"mode 2 on the HDBaseT card: chip 0", hdbaseT, {frame(4109, 0xA8, 1, 4, 0, fixedHdrBody(0))}},
        {"mode 16 from an input, to the control chip", withCtrl, {frame(4110, 0xA4, 0, 0, 6, sourceHdrBody())}},
        {"mode 16 without the source card", noSourceCard, {}},
        {"mode 16 naming no port of the source card", noSourcePort, {}},
        {"mode 5", otherMode, {}},
        {"the screen the card last served", lastScreenOnly, {frame(4114, 0xA0, 0, 0, 2, zero)}},
        {"no screen ever", noScreen, {}},
    };
    for (const Case& c : cases) {
        // One card per call, so a frame can only belong to the case at hand. The list of board
        // keys selects the overload by card; the next test uses the one by screen.
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setOutputVideoHDR_ex(std::list<SBoard>{c.card->getBoardKey()})),
                  c.expected)
            << c.what;
    }
}

TEST_F(OutputVideoFrames, ScreensInOrderAndEachCardFromAZeroBody)
{
    auto* hdmi20 = videoCard(4108, 0xB2, {{0, 0}});
    auto* net = netportCard(4106, {{0, 0}});
    ASSERT_NE(hdmi20, nullptr);
    ASSERT_NE(net, nullptr);
    // Flag 2 gives colour space 2 even at 1920 x 1080, so the first frame has a non-zero byte
    // there that could leak into the second.
    hdmi20->SetEDID(edidRecord(1920, 1080, 6000, 2));
    auto fixed = screenOf(3, {hdmi20});
    setHdr(*fixed, 2);
    auto off = screenOf(1, {net});
    setHdr(*off, 0);

    // The screen order is kept, a null screen skipped; the mode-0 card's frame
    // holds nothing of the mode-2 frame built before it.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setOutputVideoHDR_ex(
                  std::vector<std::shared_ptr<COutputGroup>>{fixed, nullptr, off})),
              (std::vector<Bytes>{frame(4108, 0xB2, 1, 3, 2, fixedHdrBody(2)),
                                  frame(4106, kNet, 0, 0, 2, body(kHdrBody, kHdr, {}))}));
}

TEST_F(OutputVideoFrames, ColourSpaceAndTransmitterSettingsByCardAndFormat)
{
    struct Case {
        uint8_t type;
        uint16_t width;
        uint16_t height;
        uint16_t flag;
        uint8_t hdrColorSpace;
        // transmitter body offsets 9, 13, 14, 17, 20
        uint8_t it[5];
    };
    // The flag is split: 0xC1 puts its top two bits, 3, at offset 13 and its low bits, 1, at
    // offset 14. Offset 9 equals the HDR colour space except on the 0xA8 card, which has 3 against
    // 0. Offset 17 is 1 just for the 0xB1 and 0xB2 cards above 1280 x 720.
    const Case cases[] = {
        {0xB1, 3840, 2160, 1, 2, {2, 0, 1, 1, 1}},    {0xB1, 1920, 1080, 1, 0, {0, 0, 1, 1, 1}},
        {0xB2, 1920, 1080, 2, 2, {2, 0, 2, 1, 1}},    {0xB1, 1280, 720, 3, 0, {0, 0, 3, 0, 0}},
        {0xB2, 4096, 2048, 1, 0, {0, 0, 1, 1, 1}},    {0xA4, 1920, 1080, 1, 2, {2, 0, 1, 0, 1}},
        {0xA5, 1280, 720, 0, 0, {0, 0, 0, 0, 1}},     {0xA0, 1920, 1080, 2, 0, {0, 0, 2, 0, 0}},
        {0xA8, 1920, 1080, 0xC1, 0, {3, 3, 1, 0, 1}},
    };
    uint16_t slot = 4106;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.type) << std::dec << " " << c.width << "x" << c.height
                                        << " flag " << c.flag);
        // Each case takes the next slot, since the cards of earlier cases stay in service until
        // the test ends.
        auto* card = videoCard(slot++, c.type, {{0, 0}});
        ASSERT_NE(card, nullptr);
        card->SetEDID(edidRecord(c.width, c.height, 6000, c.flag));
        setHdr(*screenOf(2, {card}), 2);
        const std::list<SBoard> key{card->getBoardKey()};

        const std::vector<Bytes> hdr = lanFrames(CArmToFpgaFrame::setOutputVideoHDR_ex(key));
        ASSERT_EQ(hdr.size(), 1u);
        // The body starts after a 16-byte header, so body offset 25 is byte 41 of the frame.
        EXPECT_EQ(hdr[0][16 + 25], c.hdrColorSpace);

        const std::vector<Bytes> it = lanFrames(CArmToFpgaFrame::setIT6615IOParam_ex(key));
        ASSERT_FALSE(it.empty());
        const Bytes expected =
            body(89, 0x2F, {{9, c.it[0]}, {13, c.it[1]}, {14, c.it[2]}, {17, c.it[3]}, {20, c.it[4]}});
        // Only the first frame, the one to chip 0, is compared; the next test covers the other
        // chips.
        EXPECT_EQ(it[0], frame(card->GetSlot(), c.type, 1, 2, 0, expected));
    }
}

TEST_F(OutputVideoFrames, TimingAndTransmitterFramesToChipZeroThePortChipsAndTheControlChip)
{
    // The ports sit on chips 1 and 2, so the frame expected for chip 0 cannot come from a port
    // chip.
    auto* card = videoCard(4106, 0xB2, {{1, 0}, {2, 1}});
    auto* noPort0 = videoCard(4107, 0xB1, {{0, 1}});
    auto* noScreen = videoCard(4108, 0xB1, {{0, 0}});
    ASSERT_NE(card, nullptr);
    ASSERT_NE(noPort0, nullptr);
    ASSERT_NE(noScreen, nullptr);
    ASSERT_TRUE(card->AddChipSimulator(SAllChipIdx(7), BoardChipType_ARM, false));
    card->setCtrlVideoInterfacArmChip(SAllChipIdx(7));
    // 1920 x 1080 at 59.94 Hz with the blanking of the 60 Hz format.
    tagSAnsVobVideoEDIDData record = edidRecord(1920, 1080, 5994, (1 << 12) | 2);
    // Little-endian pairs: horizontal front porch 88, vertical 4, sync widths 44 and 5, two single
    // bytes, then back porches 148 and 36.
    const uint8_t blanking[] = {88, 0, 4, 0, 44, 0, 5, 0, 1, 1, 148, 0, 36, 0};
    std::memcpy(record.edid.data, blanking, sizeof blanking);
    ASSERT_TRUE(card->SetEDID(record));
    screenOf(2, {card});
    screenOf(3, {noPort0});

    // The rate 5994 is split into hundredths, 94 at offset 6, and whole hertz, 59 at offset 7.
    Bytes timing = body(30, 0x68, {{2, 0xFF}, {4, 1}, {5, 16}, {6, 94}, {7, 59}});
    // Blanking is the sum of porches and sync: 88 + 44 + 148 = 280 and 4 + 5 + 36 = 45. The clock
    // is in units of 10 kHz: 2200 x 1125 x 59.94 Hz is 148.3515 MHz, cut to 14835.
    const uint16_t fields[9] = {14835, 1920, 280, 1080, 45, 88, 44, 4, 5};
    for (std::size_t i = 0; i < 9; ++i) {
        putU16(timing, 8 + 2 * i, fields[i]);
    }
    const std::list<SBoard> keys{card->getBoardKey(), noPort0->getBoardKey(), noScreen->getBoardKey()};
    std::vector<Bytes> timings = lanFrames(CArmToFpgaFrame::setOutputVideoTiming_ex(keys));
    // Four frames for the first card and two for the one without a screen. That card's port is on
    // chip 0, so chip 0 is sent to twice: once as chip 0 and once as a port chip.
    ASSERT_EQ(timings.size(), 6u);
    EXPECT_EQ(std::vector<Bytes>(timings.begin(), timings.begin() + 4),
              (std::vector<Bytes>{frame(4106, 0xB2, 0, 0, 0, timing), frame(4106, 0xB2, 0, 0, 1, timing),
                                  frame(4106, 0xB2, 0, 0, 2, timing), frame(4106, 0xB2, 0, 0, 7, timing)}));
    // The card without port 0 gets none; the one without a screen is timed all the same.
    EXPECT_EQ(timings[4][1] | (timings[4][2] << 8), 4108);
    EXPECT_EQ(timings[5][7], 0);

    // The same settings as the 0xB2 row with flag 2 at 1920 x 1080 in the test above: bit 12 of
    // the flag does not show in this body.
    const Bytes it = body(89, 0x2F, {{9, 2}, {14, 2}, {17, 1}, {20, 1}});
    std::vector<Bytes> transmitter = lanFrames(CArmToFpgaFrame::setIT6615IOParam_ex(keys));
    ASSERT_EQ(transmitter.size(), 6u);
    EXPECT_EQ(std::vector<Bytes>(transmitter.begin(), transmitter.begin() + 4),
              (std::vector<Bytes>{frame(4106, 0xB2, 1, 2, 0, it), frame(4106, 0xB2, 1, 2, 1, it),
                                  frame(4106, 0xB2, 1, 2, 2, it), frame(4106, 0xB2, 1, 2, 7, it)}));
    // The card without a screen gets none; the one without port 0 does.
    EXPECT_EQ(transmitter[4][1] | (transmitter[4][2] << 8), 4107);
}
