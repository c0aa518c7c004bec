/*
 * Checks, byte by byte, the answers that the detect classes build about firmware upgrades. A test
 * puts progress, disk state or chip records into the simulator, gives an answer object a zeroed
 * buffer and calls doDetect(), which fills it and returns the length used. The forecast tests go
 * the other way and feed request bytes in. The simulator is one object for the whole process, so
 * the tests set its state back when they are done. One test rewrites a chip record from a second
 * thread while answers are being built.
 */
#include "core/interface/SDetect.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CChipSimulator.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"
#include "module/base/upgrade/detectAnswer/CDetect006d.h"
#include "module/base/upgrade/detectAnswer/CDetect006e.h"
#include "module/base/upgrade/detectAnswer/CDetect00d6.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "support/BoardTestKit.h"
#include "tests/support/LittleEndianBytes.h"

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

CUpgradeFileProcess& selection()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getUpgradeFileProcess();
}

// Reads a little-endian 16-bit value: the bytes 0x10, 0x27 give 0x2710, which is 10000. It does
// not check the range, so at + 1 must lie inside the buffer; the tests check the answer's length
// or use a buffer of known size.
uint16_t u16(const std::vector<uint8_t>& b, std::size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// The last argument goes into the chip's status, which the status answer shows in byte 9 of the
// chip's record. Left at 0, that byte carries the board type instead.
SRkUpgradeProcessor chipAt(int32_t slot, uint8_t board, EBoardChipType type, uint8_t sameType, uint8_t last = 0)
{
    SRkUpgradeProcessor chip;
    chip.slot = slot;
    chip.boardType = static_cast<ESubBoardID>(board);
    chip.chipType = type;
    chip.sameTypeChipIdx = SSameTypeChipIdx(sameType);
    chip.status = last;
    return chip;
}

TEST(UpgradeAnswers, StatusAnswerListsEveryChipWithItsProgressAndTheMean)
{
    selection().init();
    std::vector<uint8_t> empty(1536, 0);
    CDetect006d none;
    none.setAnswerData(empty.data(), static_cast<uint32_t>(empty.size()));
    // With no chips the answer is its fixed part alone, 160 bytes; the chip records start right
    // after it at 12 bytes each.
    EXPECT_EQ(none.doDetect(), 160u);
    EXPECT_EQ(empty[12], 0);
    EXPECT_EQ(u16(empty, 18), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(empty.data() + 32)), "ftp://192.168.100.10/program/");

    // Slot 5 is entered before slot 2 so that the records below show the table's own order and not
    // the order of entry. The pair is percent and result: 50 with 255, and 100 with 0.
    selection().setUpgradeStatus(chipAt(5, 0x82, BoardChipType_FPGA, 1), {50, 255});
    selection().setUpgradeStatus(chipAt(2, 0x36, BoardChipType_ARM, 0, 0x99), {100, 0});
    selection().setRemainSeconds(321);
    std::vector<uint8_t> bytes(1536, 0);
    CUpload006d answer;
    answer.setAnswerData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_EQ(answer.doDetect(), 184u);
    EXPECT_EQ(u16(bytes, 4), 0x006D);
    EXPECT_EQ(u16(bytes, 6), 184);
    EXPECT_EQ(bytes[8], 12);
    EXPECT_EQ(bytes[12], 2);
    // One chip has result 0 and the other 255, and the answer as a whole shows 255. The percent at
    // 18 is the mean in hundredths: (50 + 100) / 2 = 75, written as 7500.
    EXPECT_EQ(bytes[13], 255);
    EXPECT_EQ(u16(bytes, 18), 7500);
    EXPECT_EQ(u16(bytes, 20), 321);
    // Records in the table's order: slot 2 first.
    const std::vector<uint8_t> first(bytes.begin() + 160, bytes.begin() + 172);
    // Slot 2 is at 100 percent, written as 10000 = 0x2710 and so as 0x10, 0x27. Its byte 9 is the
    // 0x99 that was passed as status.
    EXPECT_EQ(first, (std::vector<uint8_t>{2, 0, 0x36, 0, BoardChipType_ARM, 0, 0, 0x10, 0x27, 0x99, 0, 0}));
    const std::vector<uint8_t> second(bytes.begin() + 172, bytes.begin() + 184);
    // Here 50 percent is 5000 = 0x1388, written as 0x88, 0x13, after the result 255. The status
    // was left at 0, so byte 9 repeats the board type 0x82.
    EXPECT_EQ(second, (std::vector<uint8_t>{5, 0, 0x82, 0, BoardChipType_FPGA, 1, 255, 0x88, 0x13, 0x82, 0, 0}));
    selection().init();
    selection().setRemainSeconds(0);

    // A buffer that holds the header and one record ends with the count it wrote.
    selection().setUpgradeStatus(chipAt(5, 0x82, BoardChipType_FPGA, 1), {50, 255});
    selection().setUpgradeStatus(chipAt(6, 0x82, BoardChipType_FPGA, 1), {50, 255});
    // 172 is 160 + 12, so the second of the two chips does not fit. Count and length must describe
    // what was written, 1 record and 172 bytes, or a reader would run past the end.
    std::vector<uint8_t> small(172, 0);
    CDetect006d cut;
    cut.setAnswerData(small.data(), static_cast<uint32_t>(small.size()));
    EXPECT_EQ(cut.doDetect(), 172u);
    EXPECT_EQ(small[12], 1);
    EXPECT_EQ(u16(small, 6), 172);
    selection().init();
}

TEST(UpgradeAnswers, FileStateFollowsTheDiskPortsBeforeTheFileList)
{
    CBasicData* basic = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData();
    ASSERT_NE(basic, nullptr);
    struct Case {
        bool disk;
        bool files;
        uint8_t state;
    };
    // Without a disk the state is 1 whatever the file list says. With a disk the list decides: 0
    // with files, 2 without.
    const std::vector<Case> cases{{false, true, 1}, {false, false, 1}, {true, true, 0}, {true, false, 2}};
    for (const Case& c : cases) {
        basic->setUDiskConnectInfo(c.disk ? 1 : 0, USBID_2);
        selection().updateUDiskFileInfo("/d", c.files ? std::vector<std::string>{"a.fw"} : std::vector<std::string>{},
                                        false);
        std::vector<uint8_t> bytes(1536, 0);
        CDetect006e answer;
        answer.setAnswerData(bytes.data(), static_cast<uint32_t>(bytes.size()));
        const uint32_t length = answer.doDetect();
        ASSERT_GE(length, 32u);
        EXPECT_EQ(u16(bytes, 6), length);
        // The number of records is taken from byte 12 and not assumed, because it depends on the
        // chips the simulator holds; 32 header bytes and 32 for each record must add up to the
        // length.
        EXPECT_EQ(length, 32u + 32u * bytes[12]);
        EXPECT_EQ(bytes[13], c.state) << c.disk << c.files;
        EXPECT_EQ(bytes[15], selection().getUnPackStatus());
    }
    // Unplugs the disk and empties the list again, since later tests read the same simulator.
    basic->setUDiskConnectInfo(0, USBID_2);
    selection().updateUDiskFileInfo("", {}, false);
}

class UpgradeAnswersBoards : public boardkit::BoardModelTest {};

TEST_F(UpgradeAnswersBoards, FileInfoRecordsCarryEachChipsBlocksAtTheirOffsets)
{
    auto* card = putInService<boardkit::CTestCard>(4001, boardkit::kTestBoardType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    CChipSimulator* chip = card->GetChipSimluator(BoardChipType_FPGA, SSameTypeChipIdx(1));
    ASSERT_NE(chip, nullptr);
    tagSEachFpgaVersion version;
    version.chipType = BoardChipType_FPGA;
    version.allChipIdx = 1;
    version.sameTypeChipIdx = 1;
    version.bytes5[0] = 0x5C;
    chip->SetChipVersionInfo(version);
    tagSFirmwarePack pack;
    pack.header.versionMajor = 0x0203;
    pack.header.versionMinor = 0x0407;
    pack.header.svn = 0x1234;
    pack.header.boardType = static_cast<ESubBoardID>(0x36);
    pack.header.chipType = 4;
    // Clears the chip's list first, so that the two entries added next, one with a block and one
    // without, are the two records expected below.
    chip->InitChipFirmwarePackStatus();
    chip->SetChipFirmwarePackStatus(E_UnpackSuccess, &pack);
    chip->SetChipFirmwarePackStatus(E_UnpackSuccess, nullptr);

    std::vector<uint8_t> bytes(1536, 0);
    CDetect006e answer;
    answer.setAnswerData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const uint32_t length = answer.doDetect();
    // Cleared before the assertion, which would leave the test at once on a wrong length and keep
    // the entries on the chip.
    chip->InitChipFirmwarePackStatus();
    ASSERT_EQ(length, 32u + 2u * 32u);
    EXPECT_EQ(u16(bytes, 4), 0x006E);
    EXPECT_EQ(u16(bytes, 6), 96);
    EXPECT_EQ(bytes[8], 32);
    EXPECT_EQ(bytes[12], 2);
    // With the block: board type, chip type as the block's type 4 stands for (5), same-type index,
    // low bytes of the versions, svn, status byte 23 of the version record, slot, status 0, and
    // the block's own board type at 20.
    std::vector<uint8_t> withBlock(32, 0);
    withBlock[0] = 0xE7;
    withBlock[1] = 5;
    withBlock[2] = 1;
    withBlock[3] = 0x03;
    withBlock[4] = 0x07;
    withBlock[5] = 0x34;
    withBlock[6] = 0x12;
    withBlock[7] = 0x5C;
    // Slot 4001 is 0x0FA1, so its low byte 0xA1 comes first. Of the versions 0x0203 and 0x0407
    // just the low bytes 0x03 and 0x07 fit in, while the svn 0x1234 keeps both bytes.
    withBlock[8] = 0xA1;
    withBlock[9] = 0x0F;
    withBlock[20] = 0x36;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.begin() + 64), withBlock);
    // Without a block only byte 7 and the status.
    std::vector<uint8_t> withoutBlock(32, 0);
    withoutBlock[7] = 0x5C;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 64, bytes.begin() + 96), withoutBlock);
}

// The FPGA frame thread rewrites a chip's version record as the board-information answers come in,
// while the host-frame thread builds 0x006E from the same record: each record of the answer is
// read from a copy taken under the board's lock, whole, never from the record being rewritten (a
// ThreadSanitizer build reports the race where it is not).
TEST_F(UpgradeAnswersBoards, FileInfoIsBuiltWhileTheFrameThreadRewritesTheVersionRecord)
{
    constexpr uint16_t kSlot = 4003;
    auto* card = putInService<boardkit::CTestCard>(kSlot, boardkit::kTestBoardType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    CChipSimulator* chip = card->GetChipSimluator(BoardChipType_FPGA, SSameTypeChipIdx(1));
    ASSERT_NE(chip, nullptr);
    tagSFirmwarePack pack;
    pack.header.chipType = 4;
    chip->InitChipFirmwarePackStatus();
    chip->SetChipFirmwarePackStatus(E_UnpackSuccess, &pack);
    // The status byte switches between 0x11 for even i and 0x22 for odd i. The text is 40 to 46
    // characters long and changes in length and letter, so a rewrite has to touch heap memory that
    // an unguarded reader could still be using.
    const auto record = [](int i) {
        tagSEachFpgaVersion version;
        version.chipType = BoardChipType_FPGA;
        version.allChipIdx = 1;
        version.sameTypeChipIdx = 1;
        version.majorVersion = static_cast<uint8_t>(i);
        version.bytes5[0] = i % 2 == 0 ? 0x11 : 0x22;
        version.text = std::string(40 + i % 7, static_cast<char>('a' + i % 26));  // on the heap
        return version;
    };
    // The first record is stored before the thread starts, so that even the earliest answer finds
    // one of the two status bytes.
    ASSERT_TRUE(card->UpdateChipVersionInfo(record(0)));

    const spdlog::level::level_enum level = spdlog::get_level();
    spdlog::set_level(spdlog::level::err);  // each answer logs every record it writes
    std::atomic<bool> writing{true};
    std::thread frameThread([&] {
        for (int i = 1; i <= 3000; ++i) {
            card->UpdateChipVersionInfo(record(i));
        }
        writing = false;
    });
    int answers = 0;
    int whole = 0;
    // The second condition makes sure of at least one answer when the writer finishes first;
    // otherwise the final comparison would hold as 0 == 0 and prove nothing.
    while (writing || answers == 0) {
        std::vector<uint8_t> bytes(1536, 0);
        CDetect006e answer;
        answer.setAnswerData(bytes.data(), static_cast<uint32_t>(bytes.size()));
        const uint32_t length = answer.doDetect();
        ++answers;
        // This card's record (slot at 8 of the 32-byte record): its status byte at 7 is one of the
        // two the frame thread writes.
        for (uint32_t at = 32; at + 32 <= length; at += 32) {
            if (u16(bytes, at + 8) == kSlot && (bytes[at + 7] == 0x11 || bytes[at + 7] == 0x22)) {
                ++whole;
            }
        }
    }
    frameThread.join();
    spdlog::set_level(level);
    chip->InitChipFirmwarePackStatus();
    // The chip has one firmware entry, so an answer holds one record for this slot. Equal counts
    // mean that none of the answers lost the record or showed another status byte.
    EXPECT_EQ(whole, answers);
}

TEST(UpgradeAnswers, TheForecastQueryStepsByTheEntrySizeItAnnounces)
{
    struct Case {
        uint8_t size;
        std::size_t step;
    };
    // An entry takes at least 6 bytes, so an announced size of 3 still steps by 6, while 8 steps
    // by 8.
    for (const Case& c : std::vector<Case>{{3, 6}, {6, 6}, {8, 8}}) {
        std::vector<uint8_t> request(64, 0);
        request[19] = 2;
        request[20] = c.size;
        for (std::size_t i = 0; i < 2; ++i) {
            // Byte 19 holds the count, byte 20 the entry size, and the entries start at 21. The
            // second one is thus at 27 for a step of 6 and at 29 for 8, which is why the checks
            // below look at chips[1]: a wrong step would read it from the wrong place.
            const std::size_t at = 21 + i * c.step;
            request[at] = static_cast<uint8_t>(10 + i);
            request[at + 2] = 0x82;
            request[at + 4] = BoardChipType_FPGA;
            request[at + 5] = static_cast<uint8_t>(i);
        }
        SDetect detect(request.data(), request.size());
        CDetect00d6 answer;
        answer.setDetectData(&detect);
        const std::vector<SRkUpgradeProcessor> chips = answer.queriedChips();
        ASSERT_EQ(chips.size(), 2u) << int(c.size);
        // A copy of the packed slot: a reference to it could be misaligned.
        EXPECT_EQ(int32_t{chips[1].slot}, 11) << int(c.size);
        EXPECT_EQ(chips[1].sameTypeChipIdx.value, 1) << int(c.size);
        EXPECT_EQ(chips[1].status, 0x82) << int(c.size);
    }
}

TEST(UpgradeAnswers, NoForecastWhileAnUpgradeRunsAndTheUpgradeIsLeftAlone)
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    hub->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, true);
    std::vector<uint8_t> bytes(64, 0);
    std::vector<uint8_t> request(64, 0);
    SDetect detect(request.data(), request.size());
    CDetect00d6 answer;
    answer.setDetectData(&detect);
    answer.setAnswerData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // While an upgrade runs the answer shrinks to 20 bytes with 0 at byte 8, and asking must not
    // end the upgrade. The checks do not stop the test on failure, so the last line still clears
    // the flag for the tests that follow.
    EXPECT_EQ(answer.doDetect(), 20u);
    EXPECT_EQ(u16(bytes, 4), 0x00D6);
    EXPECT_EQ(u16(bytes, 8), 0);
    EXPECT_TRUE(hub->getDevicesWorkStatus(DeviceWorkStatus_FirmwareUpgrade));
    hub->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, false);
}

}  // namespace
