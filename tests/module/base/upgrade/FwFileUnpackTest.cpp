/*
 * Feeds generated .fw packages to CFwFileUnpack and checks the status it reports, the blocks it
 * keeps and the packs that land on the chips of a simulated card. The fixture puts the card in
 * service and prepares its chip records, then each test builds bytes with fwpackage, writes them
 * under a temporary root and unpacks them. One unpacker is reused within a test, so later packages
 * also show that results of earlier ones are gone. Statuses arrive through a callback that appends
 * to sunk, which is therefore cleared before the unpack calls whose status is compared.
 */
#include "module/base/simulator/CChipSimulator.h"
#include "module/base/upgrade/CFwFileUnpack.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "support/BoardTestKit.h"
#include "support/ChipRecord.h"
#include "support/TempRoot.h"
#include "tests/module/base/upgrade/FwPackageFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using boardkit::CTestCard;
using boardkit::kTestBoardType;
using boardkit::kTestSlot;

namespace {

constexpr uint8_t kPcb = 3;
constexpr uint32_t kFpgaProgram = 0x10000;

uint8_t supportedDevice()
{
    const std::vector<EDeviceID> devices = CDifferenceTypeFactory::getInstance()->getSupportDevices();
    return devices.empty() ? 0 : static_cast<uint8_t>(devices.front());
}

// Searches downwards from 0xFE for an id that the factory does not list. It returns 0 if all of
// them are listed, the same value supportedDevice() gives for an empty list.
uint8_t foreignDevice()
{
    const std::vector<EDeviceID> devices = CDifferenceTypeFactory::getInstance()->getSupportDevices();
    for (int id = 0xFE; id > 0; --id) {
        if (std::find(devices.begin(), devices.end(), static_cast<EDeviceID>(id)) == devices.end()) {
            return static_cast<uint8_t>(id);
        }
    }
    return 0;
}

// The chip index doubles as the seed of the data pattern, so blocks for different chips carry
// different bytes. The board type, the PCB version and the default length have to agree with what
// SetUp writes into the chip records, or the chip does not take the block.
fwpackage::Block fpgaBlock(uint8_t chipIndex = 0, uint32_t length = kFpgaProgram)
{
    fwpackage::Block block;
    block.boardType = static_cast<uint8_t>(kTestBoardType);
    block.chipType = 1;
    block.chipIndex = chipIndex;
    block.pcb = kPcb;
    block.data = fwpackage::pattern(length, chipIndex);
    return block;
}

// A test card in service whose chips fit fpgaBlock(0) and fpgaBlock(1).
class FwFileUnpackTest : public boardkit::BoardModelTest {
protected:
    void SetUp() override
    {
        BoardModelTest::SetUp();
        card = putInService<CTestCard>(kTestSlot, kTestBoardType, BoardSet_Input);
        ASSERT_NE(card, nullptr);
        for (uint8_t idx = 0; idx < 3; ++idx) {
            tagSEachFpgaVersion* v = chipRecord(*card, SAllChipIdx(idx));
            ASSERT_NE(v, nullptr);
            v->pcbVersion = kPcb;
            // Chips 0 and 1 get a program range of 0x10000 - 0 = 0x10000 bytes, the default length
            // of fpgaBlock(). Chip 2 gets the PCB version alone.
            if (idx < 2) {
                v->programLengthHigh = kFpgaProgram;
                v->programLengthLow = 0;
            }
        }
    }

    std::string write(const std::vector<uint8_t>& bytes, const std::string& name = "p.fw")
    {
        const auto path = root / name;
        fwpackage::write(path, bytes);
        return path.string();
    }

    // Filters the chip's status list down to successfully unpacked packs. The pointers refer to
    // blocks owned by the unpacker, so compare them before the next unpackFw() call frees those
    // blocks.
    std::vector<tagSFirmwarePack*> heldBy(uint8_t chipIdx)
    {
        std::vector<tagSFirmwarePack*> packs;
        for (const auto& [status, pack] : card->GetChipSimluator(SAllChipIdx(chipIdx))->GetFirmwareStatus()) {
            if (status == E_UnpackSuccess) {
                packs.push_back(pack);
            }
        }
        return packs;
    }

    TempRoot root;
    CTestCard* card = nullptr;
    std::vector<uint8_t> sunk;
    // The callback writes to sunk, so sunk is declared first: members are destroyed in reverse
    // order, and the vector outlives the unpacker.
    CFwFileUnpack unpacker{[this](uint8_t status) { sunk.push_back(status); }};
};

TEST_F(FwFileUnpackTest, PackageChecksSetTheStatusAndOnlyAnAcceptedPackageHasBlocks)
{
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        uint8_t status;
        std::size_t blocks;
    };
    // The checksum over the first 299 bytes is correct, so the file passes the trailer check. With
    // 303 bytes in all it is one byte short of the 304-byte file header, and that gives 5 instead
    // of 2.
    std::vector<uint8_t> shortFile(299, 0);
    fwpackage::put32(shortFile, 0, 0);
    shortFile.resize(303);
    fwpackage::put32(shortFile, 299, fwpackage::crcOf(shortFile, 0, 299));
    const std::vector<Case> cases{
        {"accepted", fwpackage::package(supportedDevice(), {fpgaBlock()}), 0, 1},
        {"wrong trailer", fwpackage::package(supportedDevice(), {fpgaBlock()}, false), 2, 0},
        {"shorter than the file header", shortFile, 5, 0},
        {"for another device", fwpackage::package(foreignDevice(), {fpgaBlock()}), 5, 0},
        {"three bytes", {1, 2, 3}, 2, 0},
    };
    for (const Case& c : cases) {
        sunk.clear();
        unpacker.unpackFw(write(c.bytes), false);
        // Comparing the whole vector also proves that the status is reported exactly once per
        // package.
        EXPECT_EQ(sunk, std::vector<uint8_t>{c.status}) << c.name;
        // The accepted package runs first and leaves one block, so the zero expected next shows
        // that a refused package drops the earlier blocks too.
        EXPECT_EQ(unpacker.getBlocks().size(), c.blocks) << c.name;
    }
    sunk.clear();
    unpacker.unpackFw((root / "missing.fw").string(), false);
    EXPECT_EQ(sunk, std::vector<uint8_t>{2});
    // Other extensions are not packages.
    sunk.clear();
    unpacker.unpackFw(write({1, 2, 3, 4, 5}, "image.zip"), false);
    EXPECT_TRUE(sunk.empty());
}

TEST_F(FwFileUnpackTest, TheWalkHandsEachBlockToItsBoardsAndRecordsWhereItsDataLies)
{
    fwpackage::Block absent = fpgaBlock();
    absent.boardType = 0xE6;
    // The block for the absent board carries 0x10000 data bytes like its neighbours, so the walk
    // has to step over them to find the next header.
    const std::vector<uint8_t> bytes =
        fwpackage::package(supportedDevice(), {fpgaBlock(0), absent, fpgaBlock(1), fpgaBlock(0, 0x8000)});
    const std::string path = write(bytes);
    unpacker.unpackFw(path, false);
    ASSERT_EQ(unpacker.getBlocks().size(), 4u);
    const tagSFirmwarePack& first = *unpacker.getBlocks()[0];
    EXPECT_EQ(first.dataStartOffset, 304u + 572u);
    EXPECT_EQ(first.dataEndOffset, 304u + 572u + kFpgaProgram);
    EXPECT_EQ(first.filePath, path);
    EXPECT_EQ(first.header.svn, 77);
    // No board of that type: the block stays, with no offsets.
    EXPECT_EQ(unpacker.getBlocks()[1]->dataStartOffset, 0u);
    EXPECT_TRUE(unpacker.getBlocks()[1]->filePath.empty());
    // Two complete blocks and a third header come first: 304 + 3 * 572 + 2 * 65536 = 133092.
    EXPECT_EQ(unpacker.getBlocks()[2]->dataStartOffset, 304u + 3 * 572u + 2 * kFpgaProgram);
    // A program of another length is refused by the FPGA.
    EXPECT_EQ(unpacker.getBlocks()[3]->dataStartOffset, 0u);
    // The fourth block also names chip 0, but its 0x8000 bytes do not match the program range, so
    // the chip still holds just the first pack.
    EXPECT_EQ(heldBy(0), std::vector<tagSFirmwarePack*>{unpacker.getBlocks()[0].get()});
    EXPECT_EQ(heldBy(1), std::vector<tagSFirmwarePack*>{unpacker.getBlocks()[2].get()});

    // A second package frees the first one's blocks and clears the chips first.
    unpacker.unpackFw(write(fwpackage::package(supportedDevice(), {fpgaBlock(1)}), "q.fw"), false);
    ASSERT_EQ(unpacker.getBlocks().size(), 1u);
    EXPECT_TRUE(heldBy(0).empty());
    EXPECT_EQ(heldBy(1), std::vector<tagSFirmwarePack*>{unpacker.getBlocks()[0].get()});
}

TEST_F(FwFileUnpackTest, TheWalkStopsAtTheTrailerAndAtAShortIntroduceRead)
{
    struct Case {
        std::string name;
        std::vector<fwpackage::Block> blocks;
        std::size_t walked;
    };
    fwpackage::Block empty = fpgaBlock(0, 0);
    fwpackage::Block shortIntro;
    shortIntro.introduce = true;
    shortIntro.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    shortIntro.claimedLength = 10;
    fwpackage::Block lyingIntro = shortIntro;
    // The claim of 100000 exceeds the whole package, which is 304 + 268 + 10 + 572 + 65536 + 4 =
    // 66694 bytes.
    lyingIntro.claimedLength = 100000;
    const std::vector<Case> cases{
        // 576 bytes remain after the file header, the trailer included: the header is read.
        {"an empty block right after the file header", {empty}, 1},
        {"a short introduce payload that was read whole", {shortIntro, fpgaBlock()}, 1},
        {"an introduce payload that runs past the package", {lyingIntro, fpgaBlock()}, 0},
    };
    for (const Case& c : cases) {
        sunk.clear();
        unpacker.unpackFw(write(fwpackage::package(supportedDevice(), c.blocks)), false);
        EXPECT_EQ(sunk, std::vector<uint8_t>{0}) << c.name;
        EXPECT_EQ(unpacker.getBlocks().size(), c.walked) << c.name;
    }
    // The last case was the payload that runs past the end, and nothing of it may be kept.
    EXPECT_EQ(unpacker.getIntroducePayload().size(), 0u);

    // A block whose data would run into the trailer is never taken.
    std::vector<uint8_t> bytes = fwpackage::package(supportedDevice(), {fpgaBlock()});
    // Offset 156 of the first block header is its data length. Two bytes more than the real data
    // reach into the four-byte trailer.
    fwpackage::put32(bytes, 304 + 156, kFpgaProgram + 2);
    // The changed length invalidates the old checksum, so the trailer is cut off and computed
    // again. Otherwise the package would end with status 2 before the walk began.
    bytes.resize(bytes.size() - 4);
    bytes.resize(bytes.size() + 4);
    fwpackage::put32(bytes, bytes.size() - 4, fwpackage::crcOf(bytes, 0, bytes.size() - 4));
    sunk.clear();
    unpacker.unpackFw(write(bytes), false);
    EXPECT_EQ(sunk, std::vector<uint8_t>{0});
    // A block that a chip merely refuses would still be listed with zero offsets, so an empty list
    // shows that the walk itself stopped.
    EXPECT_TRUE(unpacker.getBlocks().empty());
    EXPECT_TRUE(heldBy(0).empty());
}

}  // namespace
