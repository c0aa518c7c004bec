// The flash behind a card's FPGA: the low-speed upgrade steps (0x06) and the
// flash operations by key (0x9E), their refusals and their send paths.
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>

using namespace framekit;

namespace {
constexpr auto kCard = static_cast<ESubBoardID>(0x84);
constexpr uint16_t kSlot = 4600;

// Low byte first: 0x1000 becomes 00 10 00 00.
Bytes u32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A frame header with the given interval byte, then `body`.
Bytes headed(uint16_t slot, uint8_t interval, uint8_t chip, const Bytes& body)
{
    // The header type is the card type 0x84, and frame() fills in the body length. Its default
    // interval byte of 1 is then replaced.
    Bytes bytes = frame(slot, 0x84, 0, 0, chip, body);
    bytes[3] = interval;
    return bytes;
}

// What the raw link carries of a queued (not built-ahead) frame: padded to 32, length kept.
Bytes queuedOnWire(Bytes bytes)
{
    // A step with only an address has a 6-byte body, so 22 bytes grow to 32 while bytes 14-15
    // still say 6. onWire() differs: it announces 16 there.
    if (bytes.size() < 32) {
        bytes.resize(32, 0);
    }
    return bytes;
}

// Neighbouring bytes differ, so a shifted or cut copy shows up. Values wrap at 256: with start 1,
// index 255 holds 0.
Bytes pattern(std::size_t count, uint8_t start = 0)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(start + i);
    }
    return bytes;
}
}  // namespace

class FlashFrames : public FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        // The card needs no ports, only to be in service in its slot, because sends to an absent
        // card are dropped. A failure here keeps the test body from running.
        ASSERT_NE(netportCard(kSlot, {}), nullptr);
    }
    std::vector<Bytes> queuedFrames() const
    {
        std::vector<Bytes> all;
        for (const auto& w : out.queued) {
            all.push_back(lanFrame(*w));
        }
        return all;
    }
    // Fixes chip 2 and an interval of 5 ms. They come back as header bytes 7 and 3, and as 5000 in
    // the wrapper's interval.
    static void lowUpgrade(uint16_t slot, uint8_t sub, uint32_t v1, uint32_t v2, const Bytes& data,
                           EFrameChannelType channel = FrameChannelType_ATF_LAN)
    {
        CArmToFpgaFrame::sLowUpgrade(slot, kCard, BoardChipType_FPGA, 2, sub, v1, v2, data, CframeIntervalMs(5),
                                     channel);
    }
};

// One upgrade step: the arguments given and the body expected behind the 16-byte header. Arguments
// that a step ignores are still set, to show that they do not reach the frame.
struct SLowCase {
    const char* name;
    uint8_t subCmd;
    uint32_t value1;
    uint32_t value2;
    Bytes data;
    Bytes body;
};

class LowUpgradeSteps : public FlashFrames, public ::testing::WithParamInterface<SLowCase> {};

TEST_P(LowUpgradeSteps, BodyBySubCommand)
{
    const SLowCase& c = GetParam();
    lowUpgrade(kSlot, c.subCmd, c.value1, c.value2, c.data);

    ASSERT_EQ(out.queued.size(), 1u);
    // The slot is checked twice, in the frame's own header and in the wrapper that routes it.
    EXPECT_EQ(lanFrame(*out.queued.front()), queuedOnWire(headed(kSlot, 5, 2, c.body)));
    EXPECT_EQ(out.queued.front()->interval.getValue(), 5000u);
    EXPECT_EQ(out.queued.front()->slot, kSlot);
}

// Erase carries both values with zeros between them. Write drops value2 and bytes 257 to 300 of
// its data, giving 16 + 2 + 4 + 256 = 278 bytes. Check keeps four data bytes and drops 0x77. The
// last case drops both value2 and data.
INSTANTIATE_TEST_SUITE_P(
    Cases, LowUpgradeSteps,
    ::testing::Values(
        SLowCase{"Erase",
                 0x32,
                 0x30000,
                 0x50000,
                 {},
                 Bytes{0x06, 0x32, 0x00, 0x00, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x05, 0x00}},
        SLowCase{"WriteTakesTheFirst256Bytes", 0x86, 0x1000, 9, pattern(300, 1),
                 join({{0x06, 0x86}, u32(0x1000), pattern(256, 1)})},
        SLowCase{"CheckCarriesLengthAndCrc",
                 0x87,
                 0x2000,
                 0x400,
                 {0xDE, 0xAD, 0xBE, 0xEF, 0x77},
                 join({{0x06, 0x87}, u32(0x2000), u32(0x400), {0xDE, 0xAD, 0xBE, 0xEF}})},
        SLowCase{"OtherStepsAddressOnly", 0x56, 0xABCDEF01, 7, {1, 2}, join({{0x06, 0x56}, u32(0xABCDEF01)})}),
    [](const ::testing::TestParamInfo<SLowCase>& info) { return std::string(info.param.name); });

// A write carries 256 bytes and a check a 4-byte CRC: given fewer, the step is refused.
TEST_F(FlashFrames, ShortWriteOrCheckDataIsRefused)
{
    // Each input is one byte short of what its step needs. The write is tried on SPI as well, so
    // the refusal is seen to hold for both channels.
    lowUpgrade(kSlot, 0x86, 0, 0, pattern(255));
    lowUpgrade(kSlot, 0x87, 0, 0, pattern(3));
    lowUpgrade(kSlot, 0x86, 0, 0, pattern(255), FrameChannelType_ATF_SPI);
    EXPECT_TRUE(out.queued.empty());
    EXPECT_TRUE(out.spi.empty());
}

TEST_F(FlashFrames, LowUpgradeChannelsAndSlots)
{
    // SPI: the frame alone.
    lowUpgrade(kSlot, 0x56, 1, 0, {}, FrameChannelType_ATF_SPI);
    ASSERT_EQ(out.spi.size(), 1u);
    // No padding on SPI: the frame stays at 22 bytes, where the raw link would carry 32.
    EXPECT_EQ(wrapperBytes(*wrappersOf(out.spi.front()).front()), headed(kSlot, 5, 2, join({{0x06, 0x56}, u32(1)})));
    // A channel without a path sends nothing.
    lowUpgrade(kSlot, 0x56, 1, 0, {}, FrameChannelType_HTA_LAN);
    // A card that is not there: nothing; slot 0xFFFF needs no card.
    lowUpgrade(4699, 0x56, 1, 0, {});
    // Checked before the next send, so that the unsupported channel and the empty slot 4699 are
    // both shown to have queued nothing.
    EXPECT_TRUE(out.queued.empty());
    lowUpgrade(0xFFFF, 0x56, 1, 0, {});
    EXPECT_EQ(queuedFrames(), std::vector<Bytes>{queuedOnWire(headed(0xFFFF, 5, 2, join({{0x06, 0x56}, u32(1)})))});
    // Still the one frame from the start: none of the later calls reached SPI.
    EXPECT_EQ(out.spi.size(), 1u);
}

// The flash frame: 44 bytes of operation fields, then the data.
Bytes flashFrame(uint16_t slot, uint8_t interval, uint8_t wire, uint8_t area, uint32_t v1, uint32_t v2, uint32_t v3,
                 const Bytes& data)
{
    // Body offsets: the three values at 6, 14 and 22, the data length at 42, the data from 44.
    // With the header a frame has at least 60 bytes, so the padding step never changes it.
    Bytes body = join({{0x9E, wire, area, 0, 0, 0},
                       u32(v1),
                       Bytes(4, 0),
                       u32(v2),
                       Bytes(4, 0),
                       u32(v3),
                       Bytes(16, 0),
                       {uint8_t(data.size()), uint8_t(data.size() >> 8)},
                       data});
    return queuedOnWire(headed(slot, interval, 0, body));
}

TEST_F(FlashFrames, FlashOperationCodesOnTheWire)
{
    // Pairs of operation and wire code. 5, 6, 7 and 8 are translated to 6, 7, 9 and 0, while 0, 1,
    // 4 and 17 pass unchanged. Operations 8 and 0 therefore look alike on the wire.
    const std::pair<uint8_t, uint8_t> codes[] = {{1, 1}, {4, 4}, {5, 6}, {6, 7}, {7, 9}, {8, 0}, {17, 17}, {0, 0}};
    std::vector<Bytes> expected;
    for (const auto& [operation, wire] : codes) {
        SOpFlashKey key;
        key.operation = operation;
        key.paramType = 2;
        key.value1 = 0x1234;
        key.value2 = 0;
        key.value3 = 4096;
        key.data = {9, 8, 7};
        key.interval = CframeIntervalMs(3);
        CArmToFpgaFrame::OpFlashAllSpeed(kSlot, kCard, key);
        expected.push_back(flashFrame(kSlot, 3, wire, 2, 0x1234, 0, 4096, {9, 8, 7}));
    }
    // Compares the whole list, so a missing, extra or reordered frame fails as well as a wrong
    // code.
    EXPECT_EQ(queuedFrames(), expected);
    EXPECT_EQ(out.queued.front()->interval.getValue(), 3000u);
}

TEST_F(FlashFrames, FlashDataUpToTheFrameSize)
{
    SOpFlashKey key;
    key.operation = 5;
    // The largest data accepted: 16 + 44 + 3396 = 3456 bytes. The length field holds 0x0D44, sent
    // as 44 0D. One byte more is refused below.
    key.data = pattern(3396);
    CArmToFpgaFrame::OpFlashAllSpeed(0xFFFF, kCard, key);
    ASSERT_EQ(out.queued.size(), 1u);
    EXPECT_EQ(lanFrame(*out.queued.front()), flashFrame(0xFFFF, 0, 6, 0, 0, 0, 0, pattern(3396)));

    key.data = pattern(3397);
    CArmToFpgaFrame::OpFlashAllSpeed(0xFFFF, kCard, key);
    // Small data again, so the refusal that follows can come only from the absent card in slot
    // 4699. Slot 0xFFFF above needed none.
    key.data = {1};
    CArmToFpgaFrame::OpFlashAllSpeed(4699, kCard, key);
    EXPECT_EQ(out.queued.size(), 1u);
}

TEST_F(FlashFrames, ArgumentFormTakesThePendingIntervalsInOrder)
{
    CDeviceSimulatorHelper* hub = device()->getDeviceSimulatorHelper();
    // Empties the queue first, since an interval left from earlier would shift the ones expected
    // here. Zero means that nothing is pending.
    while (hub->takeFlashInterval() != 0) {
    }
    hub->pushFlashInterval(20);
    hub->pushFlashInterval(30);
    const Bytes data = pattern(8, 0x40);

    // Three sends against two pending intervals: they take 20, then 30, then 0 once the queue is
    // empty.
    for (int i = 0; i < 3; ++i) {
        CArmToFpgaFrame::A2FOpFlashAllSpeed(kSlot, kCard, 7, 2, 0, 0, 0x1000, 8, data);
    }
    // A length beyond the bytes given is refused, and leaves the queue alone.
    hub->pushFlashInterval(40);
    // Nine bytes are claimed but eight given. The refusal comes before an interval is taken, so 40
    // is still there for the next send.
    CArmToFpgaFrame::A2FOpFlashAllSpeed(kSlot, kCard, 7, 2, 0, 0, 0x1000, 9, data);
    // A shorter length sends that many.
    CArmToFpgaFrame::A2FOpFlashAllSpeed(kSlot, kCard, 5, 2, 0x100, 0, 0, 2, data);

    // Operation 7 appears as wire code 9 and operation 5 as 6. The last frame has interval 40 and
    // only the first two of the eight data bytes, with length 2.
    EXPECT_EQ(queuedFrames(), (std::vector<Bytes>{flashFrame(kSlot, 20, 9, 2, 0, 0, 0x1000, data),
                                                  flashFrame(kSlot, 30, 9, 2, 0, 0, 0x1000, data),
                                                  flashFrame(kSlot, 0, 9, 2, 0, 0, 0x1000, data),
                                                  flashFrame(kSlot, 40, 6, 2, 0x100, 0, 0, {0x40, 0x41})}));
}
