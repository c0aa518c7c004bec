/*
 * Drives CFpgaToArmFrameee with hand-built card frames and checks what goes out to the host. SetUp
 * puts an output card with two ports into service and stores a host address in the device's
 * helper; reply() builds a frame, run() passes it through a fresh handler, and the tests look at
 * the returned frame list. The outgoing data is the card's frame from byte 16 on, with the port
 * index rewritten when it can be resolved. The host address is device-wide state, so TearDown sets
 * it back to unknown.
 */
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/CFpgaToArmFrameee.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/core/vprotocal/FtaFrameTestSupport.h"
#include "tests/support/BoardTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ftaframe_test;
using hostframe_test::frameBytes;
using hostframe_test::LogCapture;

namespace {

constexpr uint16_t kSlot = 4;
constexpr uint8_t kOutputCard = Board_RJ45x8Netport;

// An output card at slot 4 whose chip 1, port 3 is port 42 of the device;
// the pass-through replies go back to host connection handle 7 on the LAN.
class FrameeeTest : public boardkit::BoardModelTest {
protected:
    void SetUp() override
    {
        boardkit::BoardModelTest::SetUp();
        auto* card =
            putInService<CNetportBoardSimulator>(kSlot, static_cast<ESubBoardID>(kOutputCard), BoardSet_Output);
        ASSERT_NE(card, nullptr);
        // Both ports are chip port 3, on different chips, so a lookup that ignored the chip would
        // mix up 7 and 42.
        card->createPortSimulator<COutputPortSimulator>(SAllChipIdx(0), SFpgaChipPort(3), SGlobalPort(7));
        card->createPortSimulator<COutputPortSimulator>(SAllChipIdx(1), SFpgaChipPort(3), SGlobalPort(42));
        tagSInterface host;
        host.handle = 7;
        host.source = 2;
        helper()->setRcvTransparentAddress(FrameChannelType_ATH_LAN, host);
    }
    void TearDown() override
    {
        helper()->setRcvTransparentAddress(FrameChannelType_UNKNOW, tagSInterface{});
        boardkit::BoardModelTest::TearDown();
    }

    static CDeviceSimulatorHelper* helper() { return device()->getDeviceSimulatorHelper(); }

    // A reply of `length` bytes from chip `chip`, chip port 3, with flag byte `flags`.
    static std::vector<uint8_t> reply(std::size_t length, uint8_t flags, uint8_t chip = 1, uint16_t slot = kSlot)
    {
        std::vector<uint8_t> bytes = fpgaBytes(length, 0xee, 0x01, slot, kOutputCard, chip);
        // Bytes 21-22 hold the chip port, low byte first, and end up at offset 5 of the outgoing
        // data (21 - 16). The length must be at least 24, because byte 23 is written whatever the
        // length.
        put16(bytes, 21, 3);
        bytes[23] = flags;
        for (std::size_t i = 24; i < length; ++i) {
            bytes[i] = static_cast<uint8_t>(i);
        }
        return bytes;
    }

    static CBaseFrame::FrameList run(const std::vector<uint8_t>& bytes)
    {
        CFpgaToArmFrameee handler("CFpgaToArmFrameee");
        // The wrapper has to be set before the handler is asked anything. The checks are EXPECT
        // because gtest's ASSERT macros cannot be used in a function that returns a value.
        handler.setFrameWrapper(wrap(bytes));
        EXPECT_TRUE(handler.isReady());
        EXPECT_TRUE(handler.isComplete());
        return handler.process();
    }
};

// The reply carries the device-wide port index when the card names a port of
// an output card the device knows; otherwise the chip-local one.
TEST_F(FrameeeTest, PortIndexBecomesTheDeviceWidePortIndex)
{
    struct Case {
        std::string name;
        uint8_t flags;
        uint8_t chip;
        uint16_t slot;
        uint16_t expectedPort;
    };
    // Bit 0 of the flag byte decides whether the index is looked up: chip 1 port 3 gives 42 with
    // 0x01 and stays 3 with 0x00. A lookup that finds no port or no card also leaves the 3.
    const Case cases[] = {
        {"valid, chip 1 port 3", 0x01, 1, kSlot, 42},
        {"valid, chip 0 port 3", 0x01, 0, kSlot, 7},
        {"not valid", 0x00, 1, kSlot, 3},
        {"no such port", 0x01, 2, kSlot, 3},
        {"no such card", 0x01, 1, kSlot + 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = reply(40, c.flags, c.chip, c.slot);
        const auto frames = run(bytes);
        ASSERT_EQ(frames.size(), 1u);
        const std::vector<uint8_t> data = frameBytes(*frames[0]);
        ASSERT_EQ(data.size(), 24u);
        EXPECT_EQ(hostframe_test::le16(data, 5), c.expectedPort);
        // Everything else is the frame from byte 16 on, unchanged.
        EXPECT_EQ(data[0], 0xee);
        // Offsets 5 and 6 are the port index, so the comparison resumes at offset 7, which is byte
        // 23 of the card's frame.
        EXPECT_TRUE(std::equal(data.begin() + 7, data.end(), bytes.begin() + 23));
    }
}

TEST_F(FrameeeTest, PulledOutCardKeepsTheChipLocalIndex)
{
    // The ports made in SetUp are still the ones asked for, yet a valid reply now keeps 3 instead
    // of 42: a pulled-out card does not count for the lookup.
    device()->getSubBoardSimulator<CIOBoardSimluator*>(kSlot, static_cast<ESubBoardID>(kOutputCard), 1)->pullOut();
    const auto frames = run(reply(40, 0x01));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(hostframe_test::le16(frameBytes(*frames[0]), 5), 3);
}

// Bits 1-2 of byte 23 equal to 01 mark a reply of exactly 64 bytes.
TEST_F(FrameeeTest, ReplyLengthFollowsTheReplyKind)
{
    struct Case {
        std::string name;
        std::size_t length;
        uint8_t flags;
        std::size_t expected;  // 0: nothing sent
    };
    // 0x03 and 0x02 both have 01 in bits 1-2, so 64 bytes go out and the card's frame must have 16
    // + 64 = 80; at 79 nothing is sent. Otherwise everything from byte 16 on is sent: 120 - 16 =
    // 104, 17 - 16 = 1.
    const Case cases[] = {
        {"fixed, longer frame", 120, 0x03, 64},
        {"fixed, exactly 80 bytes", 80, 0x02, 64},
        {"bits 1-2 = 11", 120, 0x07, 104},
        {"bits 1-2 = 10", 120, 0x04, 104},
        {"plain", 17, 0x00, 1},
        {"fixed, cut short", 79, 0x03, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // reply() writes up to byte 23, so the 17-byte frame has to be built directly.
        std::vector<uint8_t> bytes = c.length >= 24 ? reply(c.length, c.flags) : fpgaBytes(c.length, 0xee, 0);
        const auto frames = run(bytes);
        if (c.expected == 0) {
            EXPECT_TRUE(frames.empty());
            continue;
        }
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0]->bufferSize, c.expected);
        EXPECT_EQ(frames[0]->data[c.expected - 1], bytes[16 + c.expected - 1]);
    }
}

TEST_F(FrameeeTest, ReplyGoesToTheHostOfTheLastPassThroughCommand)
{
    auto frames = run(reply(40, 0x00));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->channelType, FrameChannelType_ATH_LAN);
    EXPECT_EQ(frames[0]->interface.handle, 7);
    EXPECT_EQ(frames[0]->interface.source, 2);

    tagSInterface other;
    other.handle = 9;
    helper()->setRcvTransparentAddress(FrameChannelType_ATH_RS232, other);
    // The address is read when a reply is processed, so replacing it redirects the very next
    // reply.
    frames = run(reply(40, 0x00));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->channelType, FrameChannelType_ATH_RS232);
    EXPECT_EQ(frames[0]->interface.handle, 9);

    // Before any host asked, nobody gets it.
    helper()->setRcvTransparentAddress(FrameChannelType_UNKNOW, tagSInterface{});
    LogCapture log;
    EXPECT_TRUE(run(reply(40, 0x00)).empty());
    EXPECT_EQ(log.count(spdlog::level::debug, "a1 1 slot=4, baordType=130, netportIdx=3, valid=0"), 1u);
}

}  // namespace
