// Transparent frames to the receiving cards behind the output cards' net
// ports: the broadcast through the back board, the per-card path with its
// pauses, the size limits and the load-parameters frames.
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"
#include "module/toFpgaFrame/CArmToRcvCardFrame.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {
using framekit::Bytes;

// Reads a little-endian field: bytes 0x0A, 0x10 give 0x100A, which is slot 4106. Both reads use
// at(), so a frame that is too short throws and fails the test instead of reading past its end.
uint16_t u16(const Bytes& bytes, std::size_t at)
{
    return static_cast<uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

// Fills byte i with i + 1, wrapping at 256, so the last byte is the low byte of n. A payload that
// lost its tail or was shifted then shows up in the frame's final byte.
Bytes payloadOf(std::size_t n)
{
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), uint8_t{1});
    return bytes;
}
}  // namespace

class ReceiverCardFrames : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        back = backBoard();
        // A fatal failure in SetUp keeps the test body from running, so tests can dereference back
        // without checking it.
        ASSERT_NE(back, nullptr);
    }

    // A net-port card with one port on each of `chips` chips; `linked`: receiving cards answer behind them.
    CNetportOrFiberBoardSimulator* card(uint16_t slot, uint8_t chips, bool linked)
    {
        auto* board = putInService<CNetportBoardSimulator>(slot, framekit::kNetportCard, BoardSet_Output);
        for (uint8_t chip = 0; chip < chips; ++chip) {
            // The chip index doubles as the global port number, and each port is number 0 on its
            // own chip. A later lookup of global port 1 on a two-chip card must therefore give
            // chip 1, port 0.
            auto* port = board->createPortSimulator<CNetportSimulator>(SAllChipIdx(chip), SFpgaChipPort(0),
                                                                       SGlobalPort(chip), chip);
            port->SetPortInfo({{0, 0}, 0, static_cast<uint8_t>(linked ? 1 : 0), 0});
        }
        return board;
    }

    // The header's size field and the length argument both come from the payload, so they agree.
    // An empty payload is passed as a null pointer with length 0.
    void send(uint16_t port, uint8_t flags, Bytes payload, uint32_t intervalUs, uint8_t screen = 0)
    {
        tagSSendToRcvHeader header{port, screen, flags, static_cast<uint16_t>(payload.size())};
        CArmToRcvCardFrame::sendToRcv(SGlobalPort(port), SScreenGroupId(screen), &header,
                                      payload.empty() ? nullptr : payload.data(),
                                      static_cast<unsigned short>(payload.size()), CframeIntervalUs(intervalUs));
    }

    CBackBoardSimulator* back = nullptr;
};

TEST_F(ReceiverCardFrames, ABroadcastGoesThroughTheBackBoardChipsThatCarryIt)
{
    card(4106, 2, true);
    // Port 0xFFFF with flags 0x0C takes the broadcast path, which ends in the plain queue; the
    // same port with flags 0x00 goes card by card and ends in a composite.
    send(0xFFFF, 0x0C, {0xAA, 0xBB}, 5000);

    ASSERT_EQ(out.queued.size(), 1u);
    EXPECT_TRUE(out.composites.empty());
    const SFrameWrapper& w = *out.queued.front();
    EXPECT_EQ(w.ctlType, FrameControlType_TRANSPARENT_RCV);
    EXPECT_EQ(w.priority, 1);
    EXPECT_EQ(w.interval.getValue(), 5000u);
    EXPECT_EQ(w.slot, 0xFFFF);
    const Bytes frame = lanFrame(w);
    const std::vector<uint8_t> chips = back->getChipIdxToFpga(0xCC, 0);
    ASSERT_EQ(chips.size(), 1u);
    // The 16-byte header ends with the body length at offset 14. The body is 7 bytes of addressing
    // and size plus the payload, here 7 + 2 = 9, giving 16 + 9 = 25 bytes.
    const Bytes expected = {1, 0xFF, 0xFF, 0,    0,    0,    0xF1, chips.front(), 0, 0, 0,    0,   0,
                            0, 9,    0,    0xCC, 0xFF, 0x00, 0x03, 0xFF,          2, 0, 0xAA, 0xBB};
    // Compares just the 25 built bytes, because the link may pad a short frame behind them.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 25), expected);
}

TEST_F(ReceiverCardFrames, EachLinkedChipOfACardGetsAFrameAndTheLastChipTheRestOfTheInterval)
{
    struct Case {
        uint32_t interval;
        std::vector<uint32_t> pauses;  // per chip of the two-chip card, then the one-chip card
    };
    // The first of two chips pauses 1000 and the last takes what is left: 6000 - 1000 = 5000, and
    // 1000 - 1000 = 0. A card with a single chip has no earlier pause to deduct, so it keeps the
    // full interval.
    const Case cases[] = {
        {6000, {1000, 5000, 6000}},
        {1000, {1000, 0, 1000}},
        // Below the other chips' pause the last chip gets none, not a wrapped 71-minute stall.
        {400, {1000, 0, 400}},
    };
    card(4106, 2, true);
    card(4107, 1, true);
    card(4108, 2, false);  // nothing answers behind its ports: no frame
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        // Composites pile up across sends, so without this the second case would find two.
        out.composites.clear();
        send(0xFFFF, 0x00, {0x5A}, c.interval);
        ASSERT_EQ(out.composites.size(), 1u);
        EXPECT_NE(dynamic_cast<COutputParallelFrame*>(out.composites.front().get()), nullptr);
        std::vector<uint32_t> pauses;
        std::vector<std::pair<uint16_t, uint8_t>> addressed;
        for (const auto& w : wrappersOf(out.composites.front())) {
            pauses.push_back(w->interval.getValue());
            const Bytes frame = lanFrame(*w);
            addressed.emplace_back(u16(frame, 1), frame[7]);
            EXPECT_EQ(u16(frame, 17), 0xFFFF) << "every port of the chip";
            EXPECT_EQ(u16(frame, 19), 0);
        }
        EXPECT_EQ(pauses, c.pauses);
        // Chips run in order within a card, and cards in slot order. The pauses above are matched
        // by position, so they rely on this same order.
        EXPECT_EQ(addressed, (std::vector<std::pair<uint16_t, uint8_t>>{{4106, 0}, {4106, 1}, {4107, 0}}));
    }
    // The queue is not cleared between cases, so this covers all three sends.
    EXPECT_TRUE(out.queued.empty());
}

TEST_F(ReceiverCardFrames, SizesAndAddressesThatSendNothing)
{
    card(4106, 1, true);
    FpgaLogCapture log;
    // The largest payload that fits: 3433 + 7 = 3440 bytes of body, and with the 16-byte header
    // 3456 in all.
    send(0xFFFF, 0x00, payloadOf(3433), 2000);
    ASSERT_EQ(out.composites.size(), 1u);
    const auto wrappers = wrappersOf(out.composites.front());
    ASSERT_EQ(wrappers.size(), 1u);
    const Bytes frame = lanFrame(*wrappers.front());
    EXPECT_EQ(frame.size(), 3456u);
    EXPECT_EQ(u16(frame, 14), 3440);
    EXPECT_EQ(u16(frame, 21), 3433);
    // 3433 is 13 * 256 + 105, so the last payload byte must be 105 and sit at the very end, with
    // no padding after it.
    EXPECT_EQ(frame.back(), static_cast<uint8_t>(3433 & 0xFF));

    // Drops the accepted frame so that the final emptiness checks speak for the rejected sends
    // alone.
    out.composites.clear();
    send(0xFFFF, 0x00, payloadOf(3434), 2000);
    // Checked before the other rejected sends, so the logged message can only come from the
    // payload one byte over the limit.
    EXPECT_NE(log.text().find("CArmToRcvCardFrame::sendToRcv len3434"), std::string::npos);
    EXPECT_NE(log.text().find("ASSERT_PRINTF"), std::string::npos);
    send(0xFFFF, 0x00, payloadOf(16385), 2000);
    send(0xFFFF, 0x00, {}, 2000);
    send(0xFFFF, 0x01, {1}, 2000, 7);  // no screen 7
    EXPECT_TRUE(out.composites.empty());
    EXPECT_TRUE(out.queued.empty());
}

TEST_F(ReceiverCardFrames, OnePortGoesToTheChipThatDrivesIt)
{
    card(4106, 2, true);
    send(1, 0x00, {0x11}, 3000);
    ASSERT_EQ(out.queued.size(), 1u);
    const Bytes frame = lanFrame(*out.queued.front());
    EXPECT_EQ(frame[7], 1) << "the port's chip";
    EXPECT_EQ(u16(frame, 17), 0) << "the port's index on its chip";
    EXPECT_EQ(u16(frame, 19), 1) << "one port";
    // A single port means a single frame, so the interval is not split between chips.
    EXPECT_EQ(out.queued.front()->interval.getValue(), 3000u);
}

TEST_F(ReceiverCardFrames, LoadingParametersTellsEveryChipOfACardEachOfItsPorts)
{
    auto* board = putInService<CNetportBoardSimulator>(4106, framekit::kNetportCard, BoardSet_Output);
    for (uint8_t i = 0; i < 8; ++i) {
        // Eight ports over two chips, four each: i = 5 becomes chip 1, port 1. The frames carry
        // this index within the chip, not the global number.
        board->createPortSimulator<CNetportSimulator>(SAllChipIdx(i / 4), SFpgaChipPort(i % 4), SGlobalPort(i), i);
    }
    const auto frames = CArmToRcvCardFrame::loadRcvCardParam_ex({board->getBoardKey(), SBoard{4200, Board_Back}});
    // Eight ports, each told to both chips, make 16 frames.
    ASSERT_EQ(frames.size(), 16u);
    std::vector<std::pair<uint16_t, uint8_t>> portAndChip;
    for (const auto& w : frames) {
        const Bytes frame = lanFrame(*w);
        // 155 is the 16-byte header plus a body of 139, which is the 7 leading bytes plus 132
        // bytes of parameters.
        ASSERT_EQ(frame.size(), 155u);
        portAndChip.emplace_back(u16(frame, 17), frame[7]);
        EXPECT_EQ(w->interval.getValue(), 1000u);
        EXPECT_EQ(frame[3], 1);
        EXPECT_EQ(u16(frame, 14), 139);
        EXPECT_EQ(u16(frame, 21), 132);
        // The parameters start at 16 + 7 = 23; their first 12 bytes are compared.
        const Bytes head(frame.begin() + 23, frame.begin() + 35);
        EXPECT_EQ(head, (Bytes{0x06, 0x00, 0x00, 0xFF, 0xFF, 0x77, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01}));
    }
    // The chip changes fastest: one port goes to chip 0 and then chip 1 before the next port
    // begins. The last entry is port 7, index 3 on its chip, sent to chip 1.
    EXPECT_EQ(portAndChip[0], (std::pair<uint16_t, uint8_t>{0, 0}));
    EXPECT_EQ(portAndChip[1], (std::pair<uint16_t, uint8_t>{0, 1}));
    EXPECT_EQ(portAndChip[15], (std::pair<uint16_t, uint8_t>{3, 1}));
}
