// The FPGA send operations: the link header and padding, the short-frame
// rewrite of the built-not-sent path, which commands skip the queue, SPI,
// composites, the board filter and the length limits.
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/FpgaFrameTestOutput.h"

#include <gtest/gtest.h>

namespace {
using Bytes = std::vector<uint8_t>;

// A request with a body of `bodyLength` bytes (command, sub-command, then a
// counting pattern) for `slot` and `boardType`.
tagSA2FCmdDeal request(uint16_t bodyLength, uint8_t command = 0x31, uint16_t slot = 5,
                       ESubBoardID boardType = static_cast<ESubBoardID>(0x24), uint8_t chipIdx = 3)
{
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(slot, boardType, chipIdx, bodyLength, command, 0x02);
    // The header takes 16 bytes and setHeader has put the command and sub-command at offsets 16
    // and 17, so the pattern starts at 18. A body of 9 makes a 25-byte frame in which offsets 18
    // to 24 hold their own offset, so a shifted byte shows up in a comparison.
    for (std::size_t i = 18; i < 16u + bodyLength; ++i) {
        cmd.frame[i] = static_cast<uint8_t>(i);
    }
    return cmd;
}

// Reads the little-endian body length out of a LAN frame: it sits at offset 14 of the request
// frame, which the 32-byte link header moves to 46. at() throws on a wire shorter than 48 bytes
// instead of reading past it.
uint16_t bodyLengthOf(const Bytes& wire)
{
    return static_cast<uint16_t>(wire.at(46) | (wire.at(47) << 8));
}
}  // namespace

// Takes requests down the built and the queued path and compares the whole wire image. A body of 9
// gives 16 + 9 = 25 frame bytes, padded to 32, so 64 with the link header. The built frame then
// announces 32 - 16 = 16 body bytes, while the queued one still says 9.
TEST(ArmToFpgaSend, LanFramesLeaveBehindTheLinkHeaderPaddedToThirtyTwoBytes)
{
    struct Case {
        uint16_t bodyLength;
        bool built;  // sendSFrameWrapper_ex rather than sendSFrameWrapper
        std::size_t wireSize;
        uint16_t announcedBody;
    };
    const Case cases[] = {
        {9, true, 64, 16},    // short frame: announces the padding
        {9, false, 64, 9},    // sent: the builder's length stands
        {16, true, 64, 16},   // exactly 32 bytes
        {17, true, 65, 17},   // 33 bytes: no padding
        {17, false, 65, 17},  //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "body " << c.bodyLength << (c.built ? " built" : " sent"));
        RecordingFpgaOutput out;
        const tagSA2FCmdDeal cmd = request(c.bodyLength);
        std::shared_ptr<SFrameWrapper> w;
        if (c.built) {
            w = CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "case");
            EXPECT_TRUE(out.queued.empty() && out.atOnce.empty());
        } else {
            CArmToFpgaFrame::sendSFrameWrapper(cmd, "case");
            ASSERT_EQ(out.queued.size(), 1u);
            w = out.queued[0];
        }
        ASSERT_TRUE(w);
        const Bytes wire = wrapperBytes(*w);
        ASSERT_EQ(wire.size(), c.wireSize);
        EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 32), Bytes(out.header().begin(), out.header().end()));
        EXPECT_EQ(bodyLengthOf(wire), c.announcedBody);
        // The expected frame is the request itself with the two length bytes taken from the wire,
        // as they were checked just above and may differ from the request's. The resize appends
        // zeros and cuts nothing here: a 25-byte frame grows to 32, a 33-byte one stays at 33.
        Bytes frame(cmd.frame, cmd.frame + cmd.frameLength);
        frame[14] = wire[46];
        frame[15] = wire[47];
        frame.resize(c.wireSize - 32, 0);
        EXPECT_EQ(Bytes(wire.begin() + 32, wire.end()), frame);
        EXPECT_EQ(w->channelType, FrameChannelType_ATF_LAN);
        EXPECT_EQ(w->debug, "case");
    }
}

TEST(ArmToFpgaSend, WrapperCarriesTheRequestsQueueFields)
{
    RecordingFpgaOutput out;
    tagSA2FCmdDeal cmd = request(9, 0x31, 7, static_cast<ESubBoardID>(0x24), 3);
    cmd.interval = 10000;
    cmd.previousInterval = 500;
    cmd.priority = 4;
    const auto card = CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "x");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->slot, 7);
    EXPECT_EQ(card->boardType, static_cast<ESubBoardID>(0x24));
    EXPECT_EQ(card->interval.getValue(), 10000u);
    EXPECT_EQ(card->previousInterval.getValue(), 500u);
    EXPECT_EQ(card->priority, 4);
    EXPECT_EQ(card->ctlType, FrameControlType_UNKNOWN);
    // Only the main and back board share no bandwidth between chips.
    EXPECT_EQ(card->unsharedBandwithChipIdx, 0);
    // The request carries the same chip index 3 as the 0x24 card above, whose wrapper reports 0,
    // so the index must survive here and be dropped there.
    for (ESubBoardID own : {Board_Back, Board_Main}) {
        const auto w = CArmToFpgaFrame::sendSFrameWrapper_ex(request(9, 0x31, 0xF1, own, 3), "x");
        ASSERT_TRUE(w);
        EXPECT_EQ(w->unsharedBandwithChipIdx, 3);
    }
}

// The three requests differ in the command byte alone, so that is what routes them: 0x31 goes to
// the queue, 0x09 and 0x20 are sent at once and keep the order of the calls.
TEST(ArmToFpgaSend, BoardInfoRequestAndFanFramesSkipTheQueue)
{
    RecordingFpgaOutput out;
    CArmToFpgaFrame::sendSFrameWrapper(request(9, 0x31), "queued");
    CArmToFpgaFrame::sendSFrameWrapper(request(9, 0x09), "board info");
    CArmToFpgaFrame::sendSFrameWrapper(request(9, 0x20), "fan");
    ASSERT_EQ(out.queued.size(), 1u);
    EXPECT_EQ(out.queued[0]->debug, "queued");
    ASSERT_EQ(out.atOnce.size(), 2u);
    EXPECT_EQ(out.atOnce[0]->debug, "board info");
    EXPECT_EQ(out.atOnce[1]->debug, "fan");
    // Built only: handed back, nothing sent.
    EXPECT_TRUE(CArmToFpgaFrame::sendSFrameWrapper_ex(request(9, 0x09), "built"));
    EXPECT_EQ(out.atOnce.size(), 2u);
    EXPECT_EQ(out.queued.size(), 1u);
}

TEST(ArmToFpgaSend, SpiFrameIsTheFrameAloneOnChannelSix)
{
    RecordingFpgaOutput out;
    const tagSA2FCmdDeal cmd = request(9, 0x31, 0xF0, Board_Main, 2);
    CArmToFpgaFrame::sendSFrameWrapperSPI(cmd, "spi");
    ASSERT_EQ(out.spi.size(), 1u);
    EXPECT_TRUE(out.queued.empty() && out.composites.empty());
    const auto wrappers = out.spi[0]->getFrameWrappers();
    ASSERT_EQ(wrappers.size(), 1u);
    const auto& w = wrappers.front();
    EXPECT_EQ(w->channelType, FrameChannelType_ATF_SPI);
    // 25 is the 16-byte header plus the body of 9. Neither the link header nor the padding of the
    // LAN path is added, and the length bytes stay as built.
    EXPECT_EQ(wrapperBytes(*w), Bytes(cmd.frame, cmd.frame + 25));
    // Board_Main keeps its chip index on the LAN path, but here chip index 2 must come out as 0.
    EXPECT_EQ(w->unsharedBandwithChipIdx, 0);
    EXPECT_EQ(w->slot, 0xF0);
}

TEST(ArmToFpgaSend, SerialFramesGoAsNothingOnePlainFrameOrOneComposite)
{
    RecordingFpgaOutput out;
    CArmToFpgaFrame::sendNormalComposistSerialFrames({});
    EXPECT_TRUE(out.queued.empty() && out.composites.empty());

    const auto a = CArmToFpgaFrame::sendSFrameWrapper_ex(request(9), "a");
    const auto b = CArmToFpgaFrame::sendSFrameWrapper_ex(request(10), "b");
    const auto c = CArmToFpgaFrame::sendSFrameWrapper_ex(request(11), "c");
    CArmToFpgaFrame::sendNormalComposistSerialFrames({a});
    ASSERT_EQ(out.queued.size(), 1u);
    EXPECT_EQ(out.queued[0], a);
    EXPECT_TRUE(out.composites.empty());

    CArmToFpgaFrame::sendNormalComposistSerialFrames({a, b, c});
    ASSERT_EQ(out.composites.size(), 1u);
    EXPECT_EQ(out.composites[0]->getCpFrameType(), FrameCompositeType_NONE);
    const auto inside = out.composites[0]->getFrameWrappers();
    EXPECT_EQ(std::vector<std::shared_ptr<SFrameWrapper>>(inside.begin(), inside.end()),
              (std::vector<std::shared_ptr<SFrameWrapper>>{a, b, c}));
    // Still the one frame from the single-element call: the members of a composite are not queued
    // one by one as well.
    EXPECT_EQ(out.queued.size(), 1u);
}

TEST(ArmToFpgaSend, FilterMovesOneBoardsFramesOutInOrder)
{
    RecordingFpgaOutput out;
    const auto boardA = static_cast<ESubBoardID>(0x24);
    const auto a1 = CArmToFpgaFrame::sendSFrameWrapper_ex(request(9, 0x31, 2, boardA), "a1");
    const auto b = CArmToFpgaFrame::sendSFrameWrapper_ex(request(9, 0x31, 3, boardA), "b");
    const auto otherType = CArmToFpgaFrame::sendSFrameWrapper_ex(request(9, 0x31, 2, Board_Back), "t");
    const auto a2 = CArmToFpgaFrame::sendSFrameWrapper_ex(request(9, 0x31, 2, boardA), "a2");
    CArmToFpgaFrame::FrameList frames{a1, b, otherType, a2};
    // A frame is picked when both slot and type match: b has another slot and otherType another
    // type, so each covers one half of the condition. The call also removes the picked frames from
    // the list passed in, and both lists keep their order.
    const CArmToFpgaFrame::FrameList picked = CArmToFpgaFrame::fiterSFrameWrapperList(frames, SBoard{2, boardA});
    EXPECT_EQ(picked, (CArmToFpgaFrame::FrameList{a1, a2}));
    EXPECT_EQ(frames, (CArmToFpgaFrame::FrameList{b, otherType}));
}

TEST(ArmToFpgaSend, FrameLengthsOutsideSixteenToMaximumAreRefusedWithALog)
{
    struct Case {
        uint16_t frameLength;
        bool accepted;
    };
    for (const Case c : {Case{15, false}, Case{16, true}, Case{3456, true}, Case{3457, false}, Case{0, false}}) {
        SCOPED_TRACE(c.frameLength);
        RecordingFpgaOutput out;
        FpgaLogCapture log;
        tagSA2FCmdDeal cmd = request(9);
        // Overwriting the field after request() leaves the frame bytes as they were, so the
        // outcome depends on the length field alone. The accepted range runs from 16, the bare
        // header, to 3456.
        cmd.frameLength = c.frameLength;
        const auto built = CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "len");
        CArmToFpgaFrame::sendSFrameWrapper(cmd, "len");
        CArmToFpgaFrame::sendSFrameWrapperSPI(cmd, "len");
        EXPECT_EQ(built != nullptr, c.accepted);
        EXPECT_EQ(out.queued.size(), c.accepted ? 1u : 0u);
        EXPECT_EQ(out.spi.size(), c.accepted ? 1u : 0u);
        const bool logged = log.text().find("frame length " + std::to_string(c.frameLength)) != std::string::npos;
        EXPECT_EQ(logged, !c.accepted) << log.text();
        if (built) {
            EXPECT_EQ(built->bufferSize, 32u + std::max<std::size_t>(c.frameLength, 32));
        }
    }
    // A list holding a refused request sends the others.
    RecordingFpgaOutput out;
    tagSA2FCmdDeal bad = request(9);
    bad.frameLength = 3457;
    const auto good = CArmToFpgaFrame::sendSFrameWrapper_ex(request(9), "good");
    // The refused request comes back from the builder as a null pointer. It has to be left out
    // before the frames are counted, so that the one remaining goes to the queue as a plain frame
    // and not in a composite.
    CArmToFpgaFrame::sendNormalComposistSerialFrames({CArmToFpgaFrame::sendSFrameWrapper_ex(bad, "bad"), good});
    ASSERT_EQ(out.queued.size(), 1u);
    EXPECT_EQ(out.queued[0], good);
}

TEST(ArmToFpgaSend, BoardInfoRequestBytesAndItsWrappingCounter)
{
    RecordingFpgaOutput out;
    // Starting one below the 16-bit maximum lets three calls cross it: they carry 65534, 65535 and
    // 0, and the counter is left at 1.
    CArmToFpgaFrame::setBoardInfoCounterForTesting(65534);
    for (int i = 0; i < 3; ++i) {
        CArmToFpgaFrame::detectAllBoardInfo(0);
    }
    ASSERT_EQ(out.atOnce.size(), 3u);
    EXPECT_TRUE(out.queued.empty());
    const uint16_t counters[] = {65534, 65535, 0};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SFrameWrapper& w = *out.atOnce[i];
        const Bytes wire = wrapperBytes(w);
        // The frame is padded to 32 bytes, yet its header still announces 9 body bytes, because
        // this request takes the sending path, which leaves the builder's length.
        ASSERT_EQ(wire.size(), 64u);
        // clang-format off
        Bytes expected = {
            1, 0xF1, 0x00, 1, 0, 0, 0xF1, 0, 0, 0, 0, 0, 0, 0, 9, 0,   // header
            0x09, 0x00, 0x00, 0x01, 0xE8, 0x03,                       // command, constants, 1000
            uint8_t(counters[i] & 0xFF), uint8_t(counters[i] >> 8), 0};
        // clang-format on
        expected.resize(32, 0);
        EXPECT_EQ(Bytes(wire.begin() + 32, wire.end()), expected);
        EXPECT_EQ(w.slot, 0xF1);
        EXPECT_EQ(w.boardType, Board_Back);
        EXPECT_EQ(w.interval.getValue(), 1000u);
        EXPECT_EQ(w.debug, "detectAllBoardInfo");
    }
    EXPECT_EQ(CArmToFpgaFrame::getBoardInfoCounter(), 1);
    // The counter belongs to the class and outlives this test, so it is put back for tests that
    // run later.
    CArmToFpgaFrame::setBoardInfoCounterForTesting(0);
}
