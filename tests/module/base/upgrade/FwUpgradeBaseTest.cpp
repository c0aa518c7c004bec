/*
 * Checks three calculations behind a firmware upgrade: reading a block header from raw bytes,
 * translating a block's chip code, and estimating how long flashing takes. The header and chip
 * code tests call static functions on plain values. The estimate test builds a
 * CFlashBoardFwUpgrade around a hand-made pack, asks it to update its time and compares the
 * resulting figures.
 */
#include "module/base/upgrade/CFlashBoardFwUpgrade.h"
#include "module/base/upgrade/CFwFileUnpack.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using hostframe_test::LogCapture;

namespace {

// Sets the four header fields that the estimate cases vary and leaves the rest at their defaults.
tagSFirmwarePack packFor(ESubBoardID board, EFirmwareBlockChipType chip, uint8_t chipIndex, uint32_t dataLen)
{
    tagSFirmwarePack pack;
    pack.header.boardType = board;
    pack.header.chipType = chip;
    pack.header.chipIndex = chipIndex;
    pack.header.dataLen = dataLen;
    return pack;
}

TEST(FirmwareDataHeader, FieldsAreReadLittleEndianAtTheirOffsetsAndACutHeaderIsRefused)
{
    std::vector<uint8_t> bytes(FirmwareDataHeader::kSize, 0);
    // Neighbouring bytes differ so that a swapped byte order shows: 0x02, 0x01 must read as
    // 0x0102, and 0x78, 0x56, 0x34, 0x12 as 0x12345678.
    bytes[8] = 0x02;
    bytes[9] = 0x01;
    bytes[10] = 0x07;
    bytes[12] = 0x05;
    bytes[156] = 0x78;
    bytes[157] = 0x56;
    bytes[158] = 0x34;
    bytes[159] = 0x12;
    bytes[552] = 0x36;
    bytes[553] = 0x01;
    bytes[554] = 0x04;
    bytes[555] = 0x02;
    bytes[556] = 0x34;
    bytes[557] = 0x12;
    const std::optional<FirmwareDataHeader> header = FirmwareDataHeader::fromBytes(bytes.data(), bytes.size());
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->versionMajor, 0x0102);
    EXPECT_EQ(header->versionMinor, 7);
    EXPECT_EQ(header->PCBHVersion, 5);
    EXPECT_EQ(header->dataLen, 0x12345678U);
    EXPECT_EQ(header->boardType, static_cast<ESubBoardID>(0x36));
    EXPECT_EQ(header->boardIndex, 1);
    EXPECT_EQ(header->chipType, 4);
    EXPECT_EQ(header->chipIndex, 2);
    EXPECT_EQ(header->svn, 0x1234);

    // One byte less than kSize is refused, and so is a null pointer even when the size given with
    // it is sufficient.
    EXPECT_FALSE(FirmwareDataHeader::fromBytes(bytes.data(), bytes.size() - 1).has_value());
    EXPECT_FALSE(FirmwareDataHeader::fromBytes(nullptr, bytes.size()).has_value());
}

TEST(FwFileUnpack, ChipTypeParseTranslatesTheBlockCodesAndLogsOthers)
{
    struct Case {
        EFirmwareBlockChipType code;
        EBoardChipType chip;
        bool logged;
    };
    // Codes 0 and 2 both mean ARM. Code 3 lies between known codes and still has to give None with
    // one error line.
    const std::vector<Case> cases{
        {0, BoardChipType_ARM, false}, {1, BoardChipType_FPGA, false},
        {2, BoardChipType_ARM, false}, {4, BoardChipType_HDBaseTReceiver, false},
        {3, BoardChipType_None, true}, {0xFF, BoardChipType_None, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(CFwFileUnpack::chipTypeParse(c.code), c.chip) << int(c.code);
        EXPECT_EQ(log.count(spdlog::level::err, "chipTypeParse unkown type : 0x"), c.logged ? 1u : 0u) << int(c.code);
    }
}

TEST(FwUpgradeBase, TheTimeEstimateFollowsTheBlocksChipAndBoard)
{
    struct Case {
        std::string name;
        bool withPack;
        ESubBoardID board;
        EFirmwareBlockChipType chip;
        uint8_t chipIndex;
        uint32_t length;
        SUpgradeTime expected;
    };
    constexpr auto kOrdinary = static_cast<ESubBoardID>(0x82);
    // {used, total, erase blocks, write packets, ms per packet, remaining}
    const std::vector<Case> cases{
        {"1 MiB ARM block", true, kOrdinary, 0, 0, 1 << 20, {0, 338176, 16, 4096, 56, 338176}},
        {"FPGA counts whole erase blocks only", true, kOrdinary, 1, 0, 0x1FFFF, {0, 76348, 1, 512, 4, 76348}},
        {"ARM rounds erase blocks up", true, kOrdinary, 0, 0, 0x1FFFF, {0, 133272, 2, 512, 56, 133272}},
        {"HDBaseT receiver writes and verifies slowly",
         true,
         static_cast<ESubBoardID>(0x36),
         4,
         0,
         0x10000,
         {0, 294780, 1, 256, 80, 294780}},
        {"HDBaseT output card alike",
         true,
         static_cast<ESubBoardID>(0xA8),
         4,
         0,
         0x10000,
         {0, 294780, 1, 256, 80, 294780}},
        {"IP card's second ARM", true, EBoard_IPx2In, 2, 1, 256, {0, 104315, 1, 1, 15, 104315}},
        {"IP card's first ARM", true, EBoard_IPx2In, 2, 0, 256, {0, 104356, 1, 1, 56, 104356}},
        {"without a block the length counts", false, kOrdinary, 0, 0, 0x10000, {0, 12324, 1, 256, 4, 12324}},
    };
    tagSInterface from;
    for (const Case& c : cases) {
        // The event is given a pointer to this pack, so the pack is declared first and outlives
        // it.
        tagSFirmwarePack pack = packFor(c.board, c.chip, c.chipIndex, c.length);
        CFlashBoardFwUpgrade event({}, c.withPack ? &pack : nullptr, 1, from, nullptr);
        // The length argument counts only without a block.
        event.updateUpgradeTime(c.withPack ? 999 : c.length);
        const SUpgradeTime t = event.getUpgradeTime();
        // Comparing the figures as one vector prints them all on a mismatch. The remaining time is
        // signed and needs the cast to fit the unsigned list.
        EXPECT_EQ((std::vector<uint32_t>{t.oneChipUsedTime, t.totalTime, t.eraseCount, t.writeCount, t.writeIntervalms,
                                         static_cast<uint32_t>(t.remainTime)}),
                  (std::vector<uint32_t>{c.expected.oneChipUsedTime, c.expected.totalTime, c.expected.eraseCount,
                                         c.expected.writeCount, c.expected.writeIntervalms,
                                         static_cast<uint32_t>(c.expected.remainTime)}))
            << c.name;
    }
}

}  // namespace
