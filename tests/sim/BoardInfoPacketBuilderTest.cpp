// The board-information answers the simulator and the tests send: every
// field at its place, the lengths filled in, and the limits of a packet.
#include "sim/CBoardInfoPacketBuilder.h"

#include <gtest/gtest.h>

namespace {
using B = CBoardInfoPacketBuilder;
using Bytes = B::Bytes;

B::SRecord sampleRecord()
{
    B::SRecord r;
    r.slot = 0x0203;
    r.inPlace = true;
    r.chipType = 0x31;
    r.boardType = 0x42;
    r.chipIdx = 2;
    r.minorVersion = 7;
    r.majorVersion = 3;
    r.programLengthHigh = 0x1234;
    r.programLengthLow = 0x56;
    r.versionWord = 0x789A;
    r.upgradeStatus = 0x15;
    r.temperature = 0xC198;
    r.pcbVersion = 4;
    r.capabilities = 0x88;
    r.extension = {0xE1, 0xE2, 0xE3};
    return r;
}
}  // namespace

TEST(BoardInfoPacketBuilder, RecordPutsEveryFieldAtItsOffset)
{
    // clang-format off
    const Bytes expected = {
        35, 0,          // record length: 32 + 3 extension bytes
        0x03, 0x02,     // slot
        0x01, 0, 0x31, 0,
        0x42, 2,        // board type, chip index
        7, 3,           // minor, major version
        0x34, 0x12, 0x56,
        0x9A, 0x78,     // version word
        0x15,           // upgrade status
        0x98, 0xC1,     // temperature word
        4,              // PCB version
        0, 0, 0, 0, 0, 0, 0, 0,
        0x88,           // capabilities
        3, 0,           // extension length
        0xE1, 0xE2, 0xE3};
    // clang-format on
    EXPECT_EQ(B::record(sampleRecord()), expected);

    B::SRecord absent = sampleRecord();
    absent.inPlace = false;
    EXPECT_EQ(B::record(absent)[4], 0);
}

TEST(BoardInfoPacketBuilder, BurstIsOnePacketPerRecordNumberedFromZero)
{
    B::SRecord second = sampleRecord();
    second.extension.clear();
    second.slot = 9;
    const std::vector<Bytes> packets = B::burst({sampleRecord(), second}, {0x00F1, 0xF1, 1});
    ASSERT_EQ(packets.size(), 2u);
    const std::vector<Bytes> records = {B::record(sampleRecord()), B::record(second)};
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Bytes& p = packets[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(p.size(), 24 + records[i].size());
        const Bytes header(p.begin(), p.begin() + 24);
        // clang-format off
        const Bytes expectedHeader = {
            1, 0xF1, 0x00, 0, 0, 0, 0xF1, 1, 0, 0, 0, 0, 0, 0,
            uint8_t(p.size() - 16), 0,              // body length
            0x0A, 2, uint8_t(i), 0, 0, 0,           // command, count, index
            uint8_t(records[i].size()), 0};         // records length
        // clang-format on
        EXPECT_EQ(header, expectedHeader);
        EXPECT_EQ(Bytes(p.begin() + 24, p.end()), records[i]);
    }
}

TEST(BoardInfoPacketBuilder, RefusesWhatAPacketCannotCarry)
{
    EXPECT_TRUE(B::burst({}).empty());
    EXPECT_TRUE(B::burst(std::vector<B::SRecord>(256, sampleRecord())).empty());
    EXPECT_EQ(B::burst(std::vector<B::SRecord>(255, sampleRecord())).size(), 255u);

    B::SRecord big = sampleRecord();
    big.extension.assign(B::kMaxFrame - 24 - 32, 0x5A);
    const std::vector<Bytes> fits = B::burst({big});
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_EQ(fits[0].size(), B::kMaxFrame);
    big.extension.push_back(0);
    EXPECT_TRUE(B::record(big).empty());
    EXPECT_TRUE(B::burst({big}).empty());
    EXPECT_TRUE(B::packet({Bytes(B::kMaxFrame - 23, 0)}, 1, 0).empty());
}
