// Picture settings of the video inputs as the input cards' FPGAs receive them.
#include "module/subBoard/IO/input/CInputBoardSimulatorVGAOrCVBS.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortVGA.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/tagSA2FSetInputPicture.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"

#include <gtest/gtest.h>

using namespace framekit;
using outputkit::Body;

namespace {
// Sets picture values on the video sources of simulated input cards and compares the frames built
// by CArmToFpgaFrame with bodies written out byte by byte. The usual path is inputCard, then
// setters through source, then an _ex builder whose frames lanFrames turns into bytes. The plain
// calls return nothing, so their results are read from the fixture's out. measureAScreen switches
// a screen to test mode, after which the same builders must give neutral values, so it is called
// after the adjusted frames have been checked.
constexpr uint16_t kSlot = 4096;
constexpr EVideoPortType kHdmi = 17;
constexpr EVideoPortType k4K = 21;

Bytes inputFrame(uint8_t chip, const Body& body, uint16_t slot = kSlot, uint8_t type = Board_HDMIx4In)
{
    return onWire(frame(slot, type, 0, 0, chip, body.bytes()));
}

// The picture-adjustment body of one port.
Body pictureBody(uint8_t port, uint8_t flag, uint16_t hue, uint8_t saturation, uint8_t compensation, uint8_t contrast,
                 uint32_t cosine, uint32_t sine)
{
    // Cosine and sine take three bytes each, low byte first. 0x3F071 becomes 0x71, 0xF0 at bytes
    // 11 and 12, and 0x03 at byte 13.
    Body body(17, 0x8C, 0x01);
    body.u8(2, port).u8(5, flag).u16(6, hue).u8(8, saturation).u8(9, compensation).u8(10, contrast);
    body.u16(11, static_cast<uint16_t>(cosine & 0xFFFF)).u8(13, static_cast<uint8_t>(cosine >> 16));
    return body.u16(14, static_cast<uint16_t>(sine & 0xFFFF)).u8(16, static_cast<uint8_t>(sine >> 16));
}

Body neutralPicture(uint8_t port)
{
    // Flag 0, saturation and contrast at 128, and an angle of 0, whose cosine is written as
    // 0x3FFFF and whose sine is 0.
    return pictureBody(port, 0, 0, 0x80, 0, 0x80, 0x3FFFF, 0);
}
}  // namespace

class InputPictureFrames : public FrameModelTest {
protected:
    // An input card with ports of `types`, port i on chip chips[i] with index i on the card.
    CInputBoardSimulator* inputCard(std::vector<EVideoPortType> types, std::vector<uint8_t> chips,
                                    uint16_t slot = kSlot)
    {
        // Null means that the card could not be put in service; callers must assert before using
        // source, which dereferences the card. The chips list needs at least as many entries as
        // types, because it is indexed without a check.
        auto* card = putInService<CInputBoardSimulator>(slot, Board_HDMIx4In, BoardSet_Input);
        if (card == nullptr) {
            return nullptr;
        }
        for (std::size_t i = 0; i < types.size(); ++i) {
            auto* port = card->createPortSimulator<CInputPortSimulator>(types[i], SAllChipIdx(chips[i]),
                                                                        SFpgaChipPort(static_cast<uint8_t>(i)), card);
            port->setPortIdxToBoard(static_cast<uint8_t>(i));
        }
        return card;
    }
    static CVideoSource& source(CInputBoardSimulator* card, uint8_t port)
    {
        return *card->getPortSimulator<CInputPortSimulator*>(port)->getVideoSource();
    }
    void measureAScreen()
    {
        auto screen = ogManager()->NewOutputGroup(SScreenGroupId(1), OgScreenType_VideoPort);
        // An ASSERT in a helper returns from the helper only; the calling test goes on with the
        // failure recorded.
        ASSERT_NE(screen, nullptr);
        screen->getRealTimeParam()->SetTestMode(0, 1);
    }
};

TEST_F(InputPictureFrames, BalanceAndGreyRangeHoldOneEntryPerPortAtItsIndex)
{
    auto* card = inputCard({kHdmi, kHdmi, kHdmi, kHdmi}, {0, 0, 0, 0});
    ASSERT_NE(card, nullptr);
    // Only ports 2 and 3 are set, with distinct numbers, so a swapped port or component would
    // show.
    source(card, 2).SetVideoBalance({1, 2, 3});
    source(card, 3).SetVideoBalance({4, 5, 6});
    source(card, 1).setVideoGrayRangeExtend(9);

    const auto balance = CArmToFpgaFrame::setBalance_ex(kSlot, Board_HDMIx4In, 0);
    ASSERT_EQ(balance.size(), 1u);
    // 53 is the 16-byte header plus a 37-byte body. The body has 5 fixed bytes and four entries of
    // 8, so port 2 starts at 5 + 2 * 8 = 21.
    EXPECT_EQ(balance.front()->bufferSize, CArmToFpgaFrame::kRawHeaderSize + 53);
    EXPECT_EQ(lanFrame(*balance.front()), inputFrame(0, Body(37, 0x2E)
                                                            .u8(5, 8)
                                                            .u8(6, 3)
                                                            .u8(7, 3)
                                                            .u8(13, 8)
                                                            .u8(14, 3)
                                                            .u8(15, 3)
                                                            .u8(21, 1)
                                                            .u8(22, 2)
                                                            .u8(23, 3)
                                                            .u8(29, 4)
                                                            .u8(30, 5)
                                                            .u8(31, 6)))
        << "ports 0 and 1 keep the default balance 8, 3, 3";

    // Here an entry is one byte after 5 fixed ones: 5 + 4 ports = 9 bytes. Byte 4 holds the port
    // count, and the 9 of port 1 lands at 5 + 1 = 6.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setGrayRangeExtend_ex(kSlot, Board_HDMIx4In, 0)),
              std::vector<Bytes>{inputFrame(0, Body(9, 0x6B).u8(4, 4).u8(6, 9))});

    // The 21 fixed bytes are the 16-byte header plus the 5 leading body bytes. Each entry adds 8,
    // so entry 1 starts at 21 + 8 = 29.
    tagSA2FSetInputVideoBalance record;
    record.fixed[0] = 0xAA;
    record.entries.resize(2);
    record.entries[1][0] = 0xBB;
    const std::vector<uint8_t> buffer = record.toBuffer();
    ASSERT_EQ(buffer.size(), 21u + 16u);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[29], 0xBB);
}

// Without a 4K signal on port 0 the card's ARM chips get the grey range too, addressed behind
// the port chips.
TEST_F(InputPictureFrames, GreyRangeReachesTheArmChipsWithoutA4KSignal)
{
    struct Case {
        EVideoPortType firstPort;
        std::vector<uint8_t> extraChips;
    };
    // Chips 0 and 1 carry the ports, so the ARM chip is addressed as 2, the next number after
    // them, and not by the index 5 it is added with. With type 21 on port 0 it gets no frame.
    const Case cases[] = {{kHdmi, {2}}, {k4K, {}}};
    uint16_t slot = kSlot;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.firstPort));
        auto* card = inputCard({c.firstPort, kHdmi}, {0, 1}, slot);
        ASSERT_NE(card, nullptr);
        card->AddChipSimulator(SAllChipIdx(5), BoardChipType_ARM, false);
        // Each chip gets the list of the whole card, count 2, even though only one of the two
        // ports sits on it.
        const Body body = Body(7, 0x6B).u8(4, 2);
        std::vector<Bytes> expected{inputFrame(0, body, slot), inputFrame(1, body, slot)};
        for (uint8_t chip : c.extraChips) {
            expected.push_back(inputFrame(chip, body, slot));
        }
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setGrayRangeExtend_ex(slot, Board_HDMIx4In, 0)), expected);
        // Each case needs a slot of its own, because the card of the previous case is still in
        // service.
        ++slot;
    }
}

TEST_F(InputPictureFrames, PictureAdjustmentCodes)
{
    struct Case {
        int16_t hue;
        uint16_t saturation;
        uint16_t contrast;
        int16_t compensation;
        Body body;
    };
    // Hue counts 1024 per degree and keeps its sign in bit 15, so -10 degrees is 0x2800 | 0x8000 =
    // 0xA800 while the sine stays positive. Cosine and sine are scaled by 2^18 and cut off: sin
    // 10° * 262144 = 45520.8 gives 0xB1D0. Saturation and contrast map 10000 to 128, so 5000 gives
    // 64, and 30000 would give 384 and stops at 255. Compensation -3 becomes -12, which is 0xF4 in
    // one byte.
    const Case cases[] = {
        {0, 10000, 10000, 0, neutralPicture(0)},
        {10 * 1024, 10000, 10000, 0, pictureBody(0, 1, 0x2800, 128, 0, 128, 0x3F071, 0xB1D0)},
        {-10 * 1024, 10000, 10000, 0, pictureBody(0, 1, 0xA800, 128, 0, 128, 0x3F071, 0xB1D0)},
        // The π of the angle is a little short of π, so the sine of 30 degrees stays just under half.
        {30 * 1024, 10000, 10000, 0, pictureBody(0, 1, 0x7800, 128, 0, 128, 0x376CF, 0x1FFFF)},
        // -32 degrees: the hue steps stop at 511 rather than reach the sign bit.
        {-32768, 10000, 10000, 0, pictureBody(0, 1, 0xFFC0, 128, 0, 128, 0x36466, 0x21EA3)},
        {0, 30000, 5000, -3, pictureBody(0, 1, 0, 255, 0xF4, 64, 0x3FFFF, 0)},
    };
    auto* card = inputCard({kHdmi}, {0});
    ASSERT_NE(card, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hue);
        // The card is reused, so each case sets all four values; one left out would carry over
        // from the case before.
        CVideoSource& s = source(card, 0);
        s.SetVideoHue(c.hue);
        s.SetVideoSaturation(c.saturation);
        s.SetVideoConstrast(c.contrast);
        s.SetVideoBrightCompensation(c.compensation);
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setVideoPictureAdjust_ex(kSlot, Board_HDMIx4In)),
                  std::vector<Bytes>{inputFrame(0, c.body)});
    }
}

TEST_F(InputPictureFrames, EveryPortGoesToEveryPortChipAndIsNeutralWhileAScreenIsMeasured)
{
    auto* card = inputCard({kHdmi, kHdmi, kHdmi, kHdmi}, {0, 0, 1, 1});
    ASSERT_NE(card, nullptr);
    for (uint8_t port = 0; port < 4; ++port) {
        source(card, port).SetVideoHue(10 * 1024);
        source(card, port).SetVideoSaturation(10000);
        source(card, port).SetVideoConstrast(10000);
    }
    std::vector<Bytes> adjusted;
    std::vector<Bytes> neutral;
    // The order matters, since the lists are compared as a whole: chip by chip, and within a chip
    // port by port. Two chips times four ports give 8 frames, including those for ports that sit
    // on the other chip.
    for (uint8_t chip : {0, 1}) {
        for (uint8_t port = 0; port < 4; ++port) {
            adjusted.push_back(inputFrame(chip, pictureBody(port, 1, 0x2800, 128, 0, 128, 0x3F071, 0xB1D0)));
            neutral.push_back(inputFrame(chip, neutralPicture(port)));
        }
    }
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setVideoPictureAdjust_ex(kSlot, Board_HDMIx4In)), adjusted);
    // Nothing resets the sources, so their hue is still 10 degrees when the neutral frames are
    // built; the test mode alone makes the difference.
    measureAScreen();
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setVideoPictureAdjust_ex(kSlot, Board_HDMIx4In)), neutral);

    // The plain twin sends the same frames at once.
    CArmToFpgaFrame::setVideoPictureAdjust(kSlot, Board_HDMIx4In);
    ASSERT_EQ(out.composites.size(), 1u);
    EXPECT_EQ(lanFrames(wrappersOf(out.composites[0])), neutral);
}

TEST_F(InputPictureFrames, BrightnessCodesFollowTheCurve)
{
    auto* card = inputCard({kHdmi, kHdmi}, {0, 0});
    ASSERT_NE(card, nullptr);
    source(card, 0).setVideoBright(10000);
    // The last three values are scaled to 10000 and follow a curve that fits 255 * (v /
    // 10000)^0.4, cut off: 5000 gives 193, 2500 gives 146 and 100 gives 40. A straight scale would
    // give 127 for 5000.
    source(card, 0).setVideoColorTemp({0, 6500, 5000, 2500, 100});
    // Brightness 0 changes only the first byte of the port's entry; the three colour bytes stay at
    // 255.
    source(card, 1).setVideoBright(0);
    source(card, 1).setVideoColorTemp({0, 6500, 10000, 10000, 10000});
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setInputVideoBright_ex(kSlot, Board_HDMIx4In)),
              std::vector<Bytes>{inputFrame(0, Body(22, 0x80, 0x02)
                                                   .u8(6, 255)
                                                   .u8(7, 193)
                                                   .u8(8, 146)
                                                   .u8(9, 40)
                                                   .u8(14, 0)
                                                   .u8(15, 255)
                                                   .u8(16, 255)
                                                   .u8(17, 255))});
    measureAScreen();
    // The four value bytes of both ports become 255, also for port 1, whose brightness is still 0.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setInputVideoBright_ex(kSlot, Board_HDMIx4In)),
              std::vector<Bytes>{inputFrame(0, Body(22, 0x80, 0x02).u32(6, 0xFFFFFFFF).u32(14, 0xFFFFFFFF))});
}

TEST_F(InputPictureFrames, CardSelection)
{
    auto* first = inputCard({kHdmi}, {0}, kSlot);
    auto* second = inputCard({kHdmi}, {0}, kSlot + 1);
    ASSERT_TRUE(first && second);
    const Bytes grey1 = inputFrame(0, Body(6, 0x6B).u8(4, 1), kSlot);
    const Bytes grey2 = inputFrame(0, Body(6, 0x6B).u8(4, 1), kSlot + 1);
    struct Case {
        uint16_t slot;
        ESubBoardID type;
        std::vector<Bytes> frames;
    };
    // Slot 0xFFFF takes the cards in slot order and filters them by type, with Board_Invalid
    // matching any type. A type or slot without a card gives an empty list, with no pause entry.
    const Case cases[] = {
        {kSlot + 1, Board_HDMIx4In, {grey2}},    {0xFFFF, Board_HDMIx4In, {grey1, grey2}},
        {0xFFFF, Board_Invalid, {grey1, grey2}}, {0xFFFF, EBoard_VGAx4In, {}},
        {kSlot + 2, Board_HDMIx4In, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slot << "/" << int(c.type));
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::setGrayRangeExtend_ex(c.slot, c.type, 0)), c.frames);
    }
}

TEST_F(InputPictureFrames, VgaPhaseGoesToThePortsDecoderAtOnce)
{
    auto* card = putInService<CInputBoardSimulatorVGAOrCVBS>(kSlot, EBoard_VGAx4In, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    // The cast gives null if the card made another kind of port for type 19; the phase values can
    // only be set on a CInputPortVGA.
    auto* vga = dynamic_cast<CInputPortVGA*>(card->CreateInputPortSimulator(19, SAllChipIdx(0), SFpgaChipPort(2)));
    ASSERT_NE(vga, nullptr);
    vga->setPortIdxToBoard(2);
    F2A::SF2APhaseAdjust adjust;
    // The values 1 to 6 are all different, so two swapped fields would show. They appear in this
    // order at body bytes 15 to 20.
    adjust.type = 1;
    adjust.rowPos = 2;
    adjust.rowOffset = 3;
    adjust.colPos = 4;
    adjust.colOffset = 5;
    adjust.phase = 6;
    vga->setPhaseAdjustInfo(adjust);

    CArmToFpgaFrame::setVgaPhaseAdjust(kSlot, EBoard_VGAx4In, 2);
    // The frame is queued by itself, not inside a composite. It names chip 3, although the port
    // was created on chip 0.
    ASSERT_EQ(out.queued.size(), 1u);
    EXPECT_EQ(
        lanFrame(*out.queued[0]),
        inputFrame(
            3,
            Body(23, 0x2D, 0x01).u8(2, 2).u8(8, 1).u8(9, 8).u8(15, 1).u8(16, 2).u8(17, 3).u8(18, 4).u8(19, 5).u8(20, 6),
            kSlot, EBoard_VGAx4In));

    // A card without the port ends the operation.
    FpgaLogCapture log;
    CArmToFpgaFrame::setVgaPhaseAdjust(kSlot, EBoard_VGAx4In, 1);
    // The count is still 1 from the first call, so the failed lookup has queued nothing.
    EXPECT_EQ(out.queued.size(), 1u);
    EXPECT_NE(log.text().find("setVgaPhaseAdjust: pInputPortVGA is nullptr"), std::string::npos);
}

TEST_F(InputPictureFrames, ColourDepthOfOnePort)
{
    // The ports sit on chips 0 and 3, so the single expected frame, for chip 3, shows that only
    // the chip of the requested port is addressed.
    auto* card = inputCard({kHdmi, kHdmi}, {0, 3});
    ASSERT_NE(card, nullptr);
    source(card, 1).SetVibVideoColorDepth(2, 1);
    const Bytes expected = [] {
        Bytes bytes = onWire(frame(kSlot, Board_HDMIx4In, 0, 0, 3, Body(5, 0x2C).u8(4, 0x82).bytes()));
        // Byte 3 of the header is the wait in milliseconds. It is patched after onWire because
        // this frame differs there from what the helper writes.
        bytes[3] = 5;  // the colour depth waits 5 ms
        return bytes;
    }();
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setInputBitWidth_ex(kSlot, Board_HDMIx4In, 1)), std::vector<Bytes>{expected});

    FpgaLogCapture log;
    // Port 7 does not exist on this card: the list comes back empty and the reason goes to the
    // log.
    EXPECT_TRUE(CArmToFpgaFrame::setInputBitWidth_ex(kSlot, Board_HDMIx4In, 7).empty());
    EXPECT_NE(log.text().find("setInputBitWidth_ex: no input port"), std::string::npos);
}
