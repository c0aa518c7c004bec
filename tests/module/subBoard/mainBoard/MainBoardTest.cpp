// The main board as a card of the device model: its chips by PCB version, initial records,
// board-information handling, firmware block checks, version notices and the post-upgrade work.
#include "core/interface/CDataManager.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/ChipVersionCopy.h"
#include "module/base/upgrade/CFlashBoardFwUpgrade.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/powerModule/CPowerModuleBase.h"
#include "module/subBoard/frontPanel/CFrontPanelSimulator.h"
#include "module/subBoard/mainBoard/CRkToArmPowerFrame.h"
#include "module/subBoard/tagSBoardInfo.h"
#include "platform/i2c/CFakeI2cDriver.h"
#include "support/BoardInfoPackets.h"
#include "support/CapturedPushes.h"
#include "support/ChipRecord.h"
#include "support/Eventually.h"
#include "support/ScopedEnv.h"
#include "tests/module/subBoard/mainBoard/MainBoardKit.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using mainboardkit::MainBoardSurroundings;
using ::testing::ElementsAre;

namespace {

using Commands = std::vector<std::vector<std::string>>;

// Needs a live MainBoardSurroundings, since the GPIO pattern in force decides whether the board
// gets chip 3.
std::unique_ptr<CMainBoardSimulator> makeBoard()
{
    return std::make_unique<CMainBoardSimulator>(CMainBoardSimulator::kSlot, Board_Main, BoardSet_Main, 1,
                                                 CDeviceSimulator::getInstance());
}

// Bytes of one board-information record for the main board's slot. The board type can be chosen
// freely, so tests can also build a record that the board has to ignore.
std::vector<uint8_t> recordOf(uint8_t boardType, uint8_t chipIdx, uint8_t major, uint8_t minor)
{
    boardinfo::SRecord record;
    record.slot = CMainBoardSimulator::kSlot;
    record.boardType = boardType;
    record.chipIdx = chipIdx;
    record.majorVersion = major;
    record.minorVersion = minor;
    return boardinfo::recordBytes(record);
}

TEST(MainBoard, GpioPatternsGiveThePcbVersionAndTheArmChip)
{
    struct Case {
        std::vector<uint8_t> pattern;
        uint8_t pcb;
        bool armChip;
    };
    // Levels are in the order GPIO 155, 153, 151. Only 0,0,1 (version 4) and 0,1,1 (version 5)
    // bring an ARM chip; all high and all low both give version 0 without one.
    for (const Case& c :
         {Case{{0, 0, 1}, 4, true}, Case{{0, 1, 1}, 5, true}, Case{{1, 1, 1}, 0, false}, Case{{0, 0, 0}, 0, false}}) {
        // A new object for each case drops the cached pattern, so each case reads its own file.
        MainBoardSurroundings around(c.pattern);
        EXPECT_EQ(CMainBoardSimulator::getNowGPIO(), c.pattern);
        EXPECT_EQ(CMainBoardSimulator::getNowPCBVersion(), c.pcb);
        auto board = makeBoard();
        // Chip 3 is there only with an ARM pattern, whereas chip 2 is there in each case.
        EXPECT_EQ(board->GetChipSimluator(SAllChipIdx(3)) != nullptr, c.armChip);
        ASSERT_NE(board->GetChipSimluator(SAllChipIdx(2)), nullptr);
        const tagSEachFpgaVersion* program = chipRecord(*board, SAllChipIdx(1));
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->pcbVersion, c.pcb);
    }
}

TEST(MainBoard, ThePatternIsReadOnceAndAFailedReadCountsAsNoArmChip)
{
    MainBoardSurroundings around({0, 0, 1});
    EXPECT_EQ(CMainBoardSimulator::getNowPCBVersion(), 4);
    // Later levels are not seen.
    std::filesystem::remove(around.sysRoot.path() / "dev" / "universalGpio");
    EXPECT_EQ(CMainBoardSimulator::getNowPCBVersion(), 4);
    // Emptying the cache forces a new read. The file is gone by now, so each level becomes 0xFF,
    // which matches no ARM pattern.
    CMainBoardSimulator::setNowGPIOForTesting({});
    EXPECT_EQ(CMainBoardSimulator::getNowGPIO(), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(CMainBoardSimulator::hasArmChip());
}

TEST(MainBoard, InitialVersionsAndTemperaturesComeFromTheBuildAndTheSoc)
{
    struct Case {
        std::optional<std::string> thermal;
        uint16_t flags;
        uint16_t value;
    };
    // The thermal file holds thousandths of a degree and the chips keep hundredths: 45000 becomes
    // 4500. Without the file the value is 0 and the flags are 3 instead of 1.
    for (const Case& c : {Case{"45000\n", 1, 4500}, Case{std::nullopt, 3, 0}}) {
        MainBoardSurroundings around({0, 1, 1});
        if (c.thermal) {
            around.setThermal(*c.thermal);
        }
        // The temperature file has to be written before this, because the values checked below are
        // those set while the board is built.
        auto board = makeBoard();
        EXPECT_EQ(board->getMaxLayerCnt(), 96);
        EXPECT_EQ(board->GetOutputType(), 0);
        EXPECT_EQ(board->name(), "MAIN_BOARD_SIMULATOR");
        for (uint8_t chip : {0, 1, 2}) {
            const tagSBoardTempChipInfo* temperature = board->GetChipSimluator(SAllChipIdx(chip))->GetChipTempInfo();
            ASSERT_NE(temperature, nullptr);
            EXPECT_EQ(temperature->flags, c.flags) << int(chip);
            EXPECT_EQ(temperature->temperature, c.value) << int(chip);
        }
        const tagSEachFpgaVersion* fpga = chipRecord(*board, SAllChipIdx(0));
        const tagSEachFpgaVersion* program = chipRecord(*board, SAllChipIdx(1));
        const tagSEachFpgaVersion* web = chipRecord(*board, SAllChipIdx(2));
        // Guards the dereferences below, as a chip without a record gives a null pointer.
        ASSERT_TRUE(fpga && program && web);
        EXPECT_EQ(fpga->chipType, BoardChipType_FPGA);
        EXPECT_EQ(fpga->pcbVersion16, 1);
        EXPECT_EQ(fpga->majorVersion, 0);
        EXPECT_TRUE(fpga->text.empty());
        // The program chip takes the PCB version from the GPIO pattern 0,1,1, which is 5. The FPGA
        // and web records hold 1 whatever the pattern says.
        EXPECT_EQ(program->pcbVersion16, 5);
        EXPECT_EQ(program->majorVersion, 1);
        EXPECT_EQ(program->minorVersion, 0);
        EXPECT_EQ(program->text.size(), 8U);
        EXPECT_EQ(web->pcbVersion16, 1);
        EXPECT_EQ(web->pcbVersion, 1);
        // The web chip starts with the program's build text and value16, while the FPGA's text
        // stays empty.
        EXPECT_EQ(web->text, program->text);
        EXPECT_EQ(web->value16, program->value16);
        for (const tagSEachFpgaVersion* record : {fpga, program, web}) {
            EXPECT_EQ(record->value32, 0x1400U);
        }
    }
}

TEST(MainBoard, TheDisplayPropertiesAreSetOnlyWhenTheVersionChanged)
{
    MainBoardSurroundings around;
    auto board = makeBoard();
    const std::vector<uint8_t> first = recordOf(Board_Main, 0, 3, 4);
    // Same chip and version, but another board type: the board must neither take the version nor
    // issue a command.
    const std::vector<uint8_t> other = recordOf(0x21, 0, 3, 4);
    EXPECT_FALSE(board->updateBoardVersion(F2A::tagSBoardInfo(other.data(), other.size())));
    EXPECT_TRUE(around.commands->recorded().empty());
    EXPECT_TRUE(board->updateBoardVersion(F2A::tagSBoardInfo(first.data(), first.size())));
    // The same record again is no change, so it returns false and the two setprop commands below
    // appear only once.
    EXPECT_FALSE(board->updateBoardVersion(F2A::tagSBoardInfo(first.data(), first.size())));
    EXPECT_EQ(around.commands->recorded(), (Commands{{"setprop", "persist.vendor.resolution.aux",
                                                      "1920x1080@60-1920-2008-2052-2200-1080-1084-1089-1125-5"},
                                                     {"setprop", "vendor.display.timeline", "2"}}));
}

TEST(MainBoard, TheSocTemperatureGoesToTheProgramChipsAndTheFrontPanel)
{
    MainBoardSurroundings around;
    // Present before the board is built, so the chips start at 5123.
    around.setThermal("51230");
    auto board = makeBoard();
    // A record of another board type is refused.
    const std::vector<uint8_t> other = recordOf(0x21, 0, 1, 0);
    EXPECT_FALSE(board->updateTemperature(F2A::tagSBoardInfo(other.data(), other.size())));
    // A small change: the chips' own filter smooths large jumps.
    around.setThermal("50000");
    const std::vector<uint8_t> own = recordOf(Board_Main, 0, 1, 0);
    board->updateTemperature(F2A::tagSBoardInfo(own.data(), own.size()));
    const uint16_t program = board->GetChipSimluator(SAllChipIdx(1))->GetChipTempInfo()->temperature;
    // The new reading is 5000 and the chips held 5123. The filter may stop anywhere between them,
    // but the value has to have moved, hence the strict upper bound.
    EXPECT_GE(program, 5000);
    EXPECT_LT(program, 5123);
    const tagSBoardTempChipInfo* web = board->GetChipSimluator(SAllChipIdx(2))->GetChipTempInfo();
    EXPECT_EQ(web->temperature, program);
    EXPECT_EQ(web->flags, 1);
    // The front panel belongs to the shared device simulator and not to `board`. Its earlier
    // temperature is not under this test's control, so the value is only checked to be non-zero.
    auto* frontPanel = CDeviceSimulator::getInstance()->getFirstSubBoardSimulator<CFrontPanelSimulator*>(1);
    ASSERT_NE(frontPanel, nullptr);
    const tagSBoardTempChipInfo* panel = frontPanel->GetChipSimluator(SAllChipIdx(0))->GetChipTempInfo();
    EXPECT_NE(panel->temperature, 0);
    EXPECT_EQ(panel->flags, 1);
}

TEST(MainBoard, VideoInformationAndSlotCases)
{
    MainBoardSurroundings around;
    auto board = makeBoard();
    struct Case {
        uint8_t boardType;
        bool inPlace;
        uint8_t chipIdx;
        std::optional<uint16_t> extensionLength;
    };
    // None stores anything: the board has no port. A short port block of chip 0 is reported.
    for (const Case& c : {Case{Board_Main, true, 0, std::nullopt}, Case{Board_Main, true, 3, std::nullopt},
                          Case{Board_Main, false, 0, std::nullopt}, Case{0x21, true, 0, std::nullopt},
                          Case{Board_Main, true, 0, uint16_t{600}}}) {
        boardinfo::SRecord record;
        record.slot = CMainBoardSimulator::kSlot;
        record.boardType = c.boardType;
        record.inPlace = c.inPlace;
        record.chipIdx = c.chipIdx;
        if (c.extensionLength) {
            record.extension.assign(*c.extensionLength, 0);
        }
        const std::vector<uint8_t> bytes = boardinfo::recordBytes(record);
        EXPECT_TRUE(board->updateVideoInfo(F2A::tagSBoardInfo(bytes.data(), bytes.size())).empty());
    }

    // At its own slot the board raises no mismatch; the same kind of board built for slot 12 does.
    board->checkSlot();
    EXPECT_EQ(board->getErrorCode().count(BoardError_SlotMismatch), 0U);
    CMainBoardSimulator elsewhere(12, Board_Main, BoardSet_Main, 1, CDeviceSimulator::getInstance());
    elsewhere.checkSlot();
    EXPECT_EQ(elsewhere.getErrorCode().count(BoardError_SlotMismatch), 1U);
}

TEST(MainBoard, FirmwareBlocksAreMatchedAgainstItsChips)
{
    MainBoardSurroundings around;
    auto board = makeBoard();
    // Only the four header fields that the cases vary or need are set; the rest keep their
    // defaults.
    const auto blockFor = [](uint8_t chipTypeByte, uint8_t chipIndex, uint32_t dataLen) {
        tagSFirmwarePack pack;
        pack.header.boardType = Board_Main;
        pack.header.chipType = chipTypeByte;
        pack.header.chipIndex = chipIndex;
        pack.header.dataLen = dataLen;
        return pack;
    };
    EXPECT_EQ(board->matchFirmwarePack(nullptr), E_ProgramTypeMisMatch);
    // 0x11 names no chip type; the FPGA's expected length is 0 from its initial record.
    tagSFirmwarePack unknown = blockFor(0x11, 0, 16);
    EXPECT_EQ(board->matchFirmwarePack(&unknown), E_ProgramTypeMisMatch);
    // With an expected length of 0, a block of 65536 bytes is rejected for its size and not for
    // its type, so the status differs from the mismatch above.
    tagSFirmwarePack tooLong = blockFor(0x01, 0, 65536);
    EXPECT_EQ(board->matchFirmwarePack(&tooLong), static_cast<EUnpackStatus>(4));
    // The header's index counts among chips of the same type and is not the board-wide number: ARM
    // type with index 1 is the web chip, which is chip 2 of the board.
    tagSFirmwarePack web = blockFor(0x02, 1, 4096);
    EXPECT_EQ(board->matchFirmwarePack(&web), E_UnpackSuccess);
    // Index 2 of the ARM type would be chip 3. The default GPIO pattern has no such chip, so the
    // block matches nothing.
    tagSFirmwarePack missingArm = blockFor(0x02, 2, 4096);
    EXPECT_EQ(board->matchFirmwarePack(&missingArm), E_ProgramTypeMisMatch);
}

TEST(MainBoard, AKindSixNoticeStoresTheWebVersionAndPushesTheTemperatureAnswer)
{
    MainBoardSurroundings around;
    auto board = makeBoard();
    CapturedPushes pushes;
    tagSSetFrontPanelVersionInfo notice;
    // Byte 0 is the kind. With kind 5 the notice is refused although its version bytes are already
    // filled in.
    notice.bytes[0] = 5;
    notice.bytes[7] = 2;
    notice.bytes[8] = 7;
    EXPECT_FALSE(board->setVersionNotify(notice));
    notice.bytes[0] = 6;
    // Multi-byte values are little-endian: bytes 9 and 10 give 0x1234, and bytes 16 to 19 (0x78,
    // 0, 0, 0x01) give 0x01000078.
    notice.bytes[9] = 0x34;
    notice.bytes[10] = 0x12;
    notice.bytes[16] = 0x78;
    notice.bytes[19] = 0x01;
    EXPECT_TRUE(board->setVersionNotify(notice));
    // An unchanged notice returns false and pushes nothing, so the list below holds a single push
    // for three calls.
    EXPECT_FALSE(board->setVersionNotify(notice));
    EXPECT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CUpload00f1"}}));
    const std::optional<tagSEachFpgaVersion> web = chipVersionCopy(*board, SAllChipIdx(2), true);
    ASSERT_TRUE(web);
    EXPECT_EQ(web->majorVersion, 2);
    EXPECT_EQ(web->minorVersion, 7);
    EXPECT_EQ(web->value16, 0x1234);
    EXPECT_EQ(web->value32, 0x01000078U);
    EXPECT_EQ(web->updated, 1);
}

TEST(MainBoard, ResettingTheFpgaPulsesItsResetLineAndClearsOnlyThatRecord)
{
    MainBoardSurroundings around({0, 0, 1});
    auto board = makeBoard();
    // Resetting the ARM chip through this call neither waits nor runs a command, even with the
    // chip present.
    board->resetChip(SAllChipIdx(3));
    EXPECT_TRUE(around.sleepsSoFar().empty());
    EXPECT_TRUE(around.commands->recorded().empty());

    board->resetChip(SAllChipIdx(0));
    // One wait of 2000 ms with the line at 0 during it, and the line back at 1 afterwards: that is
    // the whole pulse.
    EXPECT_EQ(around.sleepsSoFar(), std::vector<int>{2000});
    EXPECT_EQ(around.levelsDuringSleep, std::vector<int>{0});
    EXPECT_EQ(around.gpioLevel(CMainBoardSimulator::kFpgaResetGpio), 1);
    // After the pulse the FPGA has no version to copy, while the program chip's record is still
    // there.
    EXPECT_FALSE(chipVersionCopy(*board, SAllChipIdx(0), true));
    EXPECT_TRUE(chipVersionCopy(*board, SAllChipIdx(1), true));
}

// The default pattern, all levels high, has no ARM chip, so the board has to restart the system
// itself. It runs sync before the forced reboot.
TEST(MainBoard, WithoutTheArmChipTheUpgradeEndsWithAResetPulseAndAReboot)
{
    MainBoardSurroundings around;
    auto board = makeBoard();
    board->upgradeDoneNotifyReset();
    // Exact comparison: an additional command or another order fails as well.
    EXPECT_EQ(around.commands->recorded(), (Commands{{"sync"}, {"busybox", "reboot", "-f"}}));
    // The reboot follows the 2-s reset pulse and a 5-s wait.
    EXPECT_EQ(around.sleepsSoFar(), (std::vector<int>{2000, 5000}));
    EXPECT_EQ(around.gpioLevel(CMainBoardSimulator::kFpgaResetGpio), 1);
}

TEST(MainBoard, WithTheArmChipTheUpgradeEndsWithTheArmChipsResetAndNoReboot)
{
    MainBoardSurroundings around({0, 1, 1});
    auto board = makeBoard();
    std::vector<std::shared_ptr<SFrameWrapper>> queued;
    // The hook captures `queued` by reference, so it is removed right after the call and before
    // the vector goes away.
    CRkToArmPowerFrame::setOutputForTesting(
        [&queued](const std::shared_ptr<SFrameWrapper>& f) { queued.push_back(f); });
    board->upgradeDoneNotifyReset();
    CRkToArmPowerFrame::setOutputForTesting(nullptr);
    // Only sync runs here. The restart is left to the frame for the ARM chip, so there is no
    // reboot command.
    EXPECT_EQ(around.commands->recorded(), (Commands{{"sync"}}));
    ASSERT_EQ(queued.size(), 1U);
    const SFrameWrapper& frame = *queued.front();
    EXPECT_EQ(frame.channelType, FrameChannelType_IIC7);
    EXPECT_EQ(frame.interval.value, 7000U);
    EXPECT_EQ(frame.debug, "resetArmChip");
    const std::vector<uint8_t> bytes(frame.data.get(), frame.data.get() + frame.bufferSize);
    // The bytes not set below must be 0, and since whole vectors are compared, the frame must be
    // exactly 26 bytes long.
    std::vector<uint8_t> expected(26, 0);
    expected[0] = 0x01;
    expected[6] = 0xF0;
    expected[7] = 0x03;
    expected[16] = 0x06;
    expected[17] = 0x0D;
    expected[18] = 0x05;
    EXPECT_EQ(bytes, expected);
}

TEST(MainBoard, TheArmChipsInformationBlockIsFedAsChipThreeOfTheMainBoard)
{
    MainBoardSurroundings around({0, 0, 1});
    auto driver = std::make_shared<CFakeI2cDriver>();
    // The fake driver is installed only while the bus is built. The bus keeps using it afterwards,
    // as the transfers checked at the end show, and the earlier driver is back for everything
    // else.
    const auto previous = II2cDriver::install(driver);
    CIIC7 bus;
    II2cDriver::install(previous);
    CPowerModuleBase::setArmBusForTesting(&bus);
    std::vector<std::shared_ptr<SFrameWrapper>> fed;
    // Catches the frame on its way into the input path, so the test can look at it and hand the
    // record to the board itself.
    CRkToArmPowerFrame::setInputForTesting([&fed](const std::shared_ptr<SFrameWrapper>& f) { fed.push_back(f); });
    std::vector<uint8_t> block(32, 0);
    block[4] = 0x80;
    block[9] = 0x00;
    block[10] = 9;  // minor
    block[11] = 3;  // major
    // The answer must be queued before detectArmChipInfo() reads the bus.
    driver->queueReadAnswer(block);
    auto board = makeBoard();
    board->detectArmChipInfo();
    // Both hooks refer to locals of this test, so they are removed before the checks, where an
    // ASSERT could leave the function early.
    CRkToArmPowerFrame::setInputForTesting(nullptr);
    CPowerModuleBase::setArmBusForTesting(nullptr);

    ASSERT_EQ(fed.size(), 1U);
    const SFrameWrapper& frame = *fed.front();
    EXPECT_EQ(frame.channelType, FrameChannelType_IIC7);
    EXPECT_EQ(frame.slot, 0xF0);
    EXPECT_EQ(frame.boardType, Board_Main);
    // 24 bytes of frame head followed by the 32-byte block that was read from the chip.
    ASSERT_EQ(frame.bufferSize, 56U);
    const uint8_t* b = frame.data.get();
    EXPECT_EQ(std::vector<uint8_t>(b, b + 24),
              (std::vector<uint8_t>{0x02, 0xF0, 0,    0, 0,    0,    0xF0, 0, 0, 0, 0,    0,
                                    0,    0,    0x28, 0, 0x0A, 0x01, 0,    0, 0, 0, 0x20, 0}));
    const F2A::tagSBoardInfo record(b + 24, 32);
    EXPECT_EQ(record.len(), 32);
    EXPECT_EQ(record.slot(), 240);
    EXPECT_TRUE(record.inPlace());
    // The block came with 0x80 in byte 4 and leaves with 0x81, so the lowest bit is set on the
    // way. Slot 240 is filled in too, as the chip's answer did not contain it.
    EXPECT_EQ(record.u8(4), 0x81);
    EXPECT_EQ(record.boardType(), Board_Main);
    EXPECT_EQ(record.chipIdx(), 3);
    EXPECT_EQ(record.extensionLength(), 0);
    // The road stores it as chip 3's version.
    EXPECT_TRUE(board->updateBoardVersion(record));
    const std::optional<tagSEachFpgaVersion> arm = chipVersionCopy(*board, SAllChipIdx(3), true);
    ASSERT_TRUE(arm);
    EXPECT_EQ(arm->majorVersion, 3);
    EXPECT_EQ(arm->minorVersion, 9);
    // The read went to register 0x0A of address 0x48.
    const auto transfers = driver->transfers();
    // One transfer of two messages: the first writes the register number, the second reads 32
    // bytes. The driver takes 7-bit addresses, so 0x48 appears as 0x48 >> 1 = 0x24.
    ASSERT_EQ(transfers.size(), 1U);
    ASSERT_EQ(transfers[0].messages.size(), 2U);
    EXPECT_EQ(transfers[0].messages[0].address, 0x24);
    EXPECT_EQ(transfers[0].messages[0].written, std::vector<uint8_t>{0x0A});
    EXPECT_EQ(transfers[0].messages[1].length, 32);
}

// The completion worker's follow-ups, without the event machinery: the board's items are given,
// and its chip resets are recorded in `resets`, which outlives the board.
class CompletingMainBoard : public CMainBoardSimulator {
public:
    // m_pending counts m_items and not `items`, which has been moved from by then. That relies on
    // m_items being declared before m_pending.
    CompletingMainBoard(std::vector<SRkUpgradeProcessor> items, std::shared_ptr<std::vector<int>> resets)
        : CMainBoardSimulator(kSlot, Board_Main, BoardSet_Main, 1, CDeviceSimulator::getInstance()),
          m_items(std::move(items)),
          m_pending(static_cast<int>(m_items.size())),
          m_resets(std::move(resets))
    {
    }
    // Reports completion only on the last expected event. With three items the first two calls
    // return false and leave `completed` untouched, and the third hands over all of them.
    bool allChipUpgradeEventDone(std::shared_ptr<CBaseEvent> /*event*/,
                                 std::vector<SRkUpgradeProcessor>& completed) override
    {
        if (--m_pending > 0) {
            return false;
        }
        completed = m_items;
        return true;
    }
    // The join has to happen in this destructor. Once this part of the object is gone, the
    // worker's virtual call would no longer reach the resetChip() below, and m_resets would be
    // destroyed.
    ~CompletingMainBoard() override { joinCompletionWorker(); }
    void resetChip(SAllChipIdx idx) override { m_resets->push_back(idx.value); }

private:
    std::vector<SRkUpgradeProcessor> m_items;
    int m_pending;
    std::shared_ptr<std::vector<int>> m_resets;
};

// The real completion worker (its resets run), the board's items given.
class FollowingUpMainBoard : public CMainBoardSimulator {
public:
    explicit FollowingUpMainBoard(std::vector<SRkUpgradeProcessor> items)
        : CMainBoardSimulator(kSlot, Board_Main, BoardSet_Main, 1, CDeviceSimulator::getInstance()),
          m_items(std::move(items))
    {
    }
    // Each event counts as the last one, so a single eventDone() starts the follow-up.
    bool allChipUpgradeEventDone(std::shared_ptr<CBaseEvent> /*event*/,
                                 std::vector<SRkUpgradeProcessor>& completed) override
    {
        completed = m_items;
        return true;
    }
    // Joined here and not in the base class, so that the worker is finished before m_items and
    // this class's overrides go.
    ~FollowingUpMainBoard() override { joinCompletionWorker(); }

private:
    std::vector<SRkUpgradeProcessor> m_items;
};

// An upgrade event that is already over: the result is set on construction and upgrade() does
// nothing.
class FinishedEvent : public CFwUpgradeBase {
public:
    FinishedEvent(uint8_t chip, uint8_t result, tagSInterface& iface)
        : CFwUpgradeBase({chipOf(chip)}, nullptr, 1, iface, nullptr)
    {
        setUpgradeResult(result);
    }
    void upgrade() override {}
    // Static because the constructor needs it for the base class, before the object exists. The
    // tests also use it to build the items of the board.
    static SRkUpgradeProcessor chipOf(uint8_t chip)
    {
        SRkUpgradeProcessor c;
        c.slot = CMainBoardSimulator::kSlot;
        c.boardType = Board_Main;
        c.allChipIdx = SAllChipIdx(chip);
        return c;
    }
};

TEST(MainBoard, TheCompletionWorkerFollowsUpSucceededChipsWithTheProgramLast)
{
    MainBoardSurroundings around;
    tagSInterface from;
    struct Case {
        std::vector<std::pair<uint8_t, uint8_t>> chipAndResult;
        std::vector<int> resets;
    };
    // Pairs of chip and result, where 0 means success. In the first case chips 1, 2 and 0 all
    // succeed: 0 is left out and 1 moves behind 2, which gives {2, 1}. In the second, chip 1 has
    // result 2 and only chip 2 remains.
    const Case cases[] = {
        // The FPGA's own upgrade already pulsed its reset line; the program's notice goes last.
        {{{1, 0}, {2, 0}, {0, 0}}, {2, 1}},
        // A failed event is not followed up: no notice for a program that was not installed.
        {{{1, 2}, {2, 0}}, {2}},
        {{{2, 3}, {1, 0}}, {1}},
    };
    for (const Case& c : cases) {
        // Held by the test as well as by the board, so the list can still be read after the board
        // is gone.
        auto resets = std::make_shared<std::vector<int>>();
        {
            std::vector<SRkUpgradeProcessor> items;
            for (const auto& [chip, result] : c.chipAndResult) {
                items.push_back(FinishedEvent::chipOf(chip));
            }
            CompletingMainBoard board(items, resets);
            for (const auto& [chip, result] : c.chipAndResult) {
                // One call for each item. The board starts its follow-up at the last of them,
                // because the calls before it report that events are still pending.
                board.eventDone(std::make_shared<FinishedEvent>(chip, result, from));
            }
            // The board joins its completion worker when it goes.
        }
        // Read only after the inner scope has ended, when the worker has been joined and can no
        // longer write to the list.
        EXPECT_EQ(*resets, c.resets);
    }
}

TEST(MainBoard, AStopEndsTheFollowUpWhileItWaitsForTheDaemonAndWaitsForIt)
{
    MainBoardSurroundings around;
    // Real pauses: the worker's first second, then one look for the daemon a second.
    CMainBoardSimulator::sleepSeam().set(nullptr);
    const auto& processes = around.processes;
    std::atomic<int> sent{0};
    // The handle 7 is never used for sending, as the second function only counts the frames.
    CMainBoardSimulator::setNoticeLinksForTesting(
        {[] { return 7; }, [&sent](const std::shared_ptr<SFrameWrapper>& /*frame*/) { ++sent; }});
    tagSInterface from;
    {
        // No pid is entered for the daemon, so each lookup fails and the worker keeps looking.
        FollowingUpMainBoard board({FinishedEvent::chipOf(1)});
        board.eventDone(std::make_shared<FinishedEvent>(1, 0, from));
        // Makes sure the worker has reached its search before the stop; otherwise the stop could
        // come before the phase under test.
        ASSERT_TRUE(eventually([&] { return processes->lookCount() >= 1; }, std::chrono::seconds(10)));
        CMainBoardSimulator::stopUpgradeFollowUps();
        // Once the stop returned nothing of the follow-up runs: no further look, no notice.
        const std::size_t looks = processes->lookCount();
        // 2500 ms is longer than two of the one-second pauses, so a worker that was still running
        // would show itself by another look.
        EXPECT_FALSE(eventually([&] { return processes->lookCount() > looks || sent.load() > 0; },
                                std::chrono::milliseconds(2500)));
        // Twelve is the number of looks after which the worker gives up, so fewer means the stop
        // ended the wait and not the limit.
        EXPECT_LT(looks, 12U);
    }
    // The stop is static and holds for all boards, so it must be lifted for the tests that follow.
    CMainBoardSimulator::resumeUpgradeFollowUpsForTesting();
    CMainBoardSimulator::setNoticeLinksForTesting({});
}

TEST(MainBoard, TheUpgradeDoneNoticeReachesTheToolsDaemonOnLoopback)
{
    MainBoardSurroundings around;
    // With a pid on file the first lookup succeeds, so the notice goes out without waiting for the
    // daemon.
    around.processes->pids["kvoprocessortools"] = 321;
    const int listener = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(listener, 0);
    // Port 0 lets the system choose a free port; getsockname() below reads back which one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Limits recvfrom() to five seconds, so a notice that never arrives fails the test and does
    // not hang it.
    timeval wait{5, 0};
    ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    // Tells the board which port the listener got. The setting lasts only as long as this object.
    ScopedEnv port("VORA_TOOLS_PORT", std::to_string(ntohs(address.sin_port)));
    const int server = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The output path sends a host frame from the UDP server's socket to the frame's peer.
    CMainBoardSimulator::setNoticeLinksForTesting({[server] { return server; },
                                                   [](const std::shared_ptr<SFrameWrapper>& frame) {
                                                       sockaddr_in to{};
                                                       // The frame carries the peer as raw bytes; copying
                                                       // them into a sockaddr_in avoids reading them
                                                       // through a pointer that may not be aligned for it.
                                                       std::memcpy(&to, frame->interface.peerAddress, sizeof(to));
                                                       ::sendto(static_cast<int>(frame->interface.handle),
                                                                frame->data.get(), frame->bufferSize, 0,
                                                                reinterpret_cast<const sockaddr*>(&to), sizeof(to));
                                                   }});
    auto board = makeBoard();
    // For the program chip a reset means this notice. It has to be sent before the call returns,
    // since the links are removed right after it; the datagram then waits in the listener's
    // buffer.
    board->resetChip(SAllChipIdx(1));
    CMainBoardSimulator::setNoticeLinksForTesting({});
    char text[64] = {};
    sockaddr_in from{};
    socklen_t fromLength = sizeof(from);
    const ssize_t got = ::recvfrom(listener, text, sizeof(text), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    ::close(server);
    ::close(listener);
    // An ASSERT because a result of -1 would turn into a huge length in the string built below.
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(text, std::size_t(got)), "VoraService upgrade done");
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
    // Exactly one look: the daemon was found at once and not searched for again.
    EXPECT_EQ(around.processes->looks, std::vector<std::string>{"kvoprocessortools"});
}

TEST(MainBoard, AMissingDaemonIsLookedForTwelveTimesAndTheNoticeStillGoes)
{
    MainBoardSurroundings around;
    int sent = 0;
    CMainBoardSimulator::setNoticeLinksForTesting(
        {[] { return 7; }, [&sent](const std::shared_ptr<SFrameWrapper>& /*frame*/) { ++sent; }});
    auto board = makeBoard();
    // Called directly, so it runs on the test's own thread and the plain counter `sent` needs no
    // protection.
    board->notifyKvoProcessorTools("VoraService upgrade done");
    CMainBoardSimulator::setNoticeLinksForTesting({});
    EXPECT_EQ(around.processes->looks.size(), 12U);
    // One pause of 1000 ms for each of the 12 looks, including the last. They are only recorded,
    // so the test does not take 12 seconds.
    EXPECT_EQ(around.sleepsSoFar(), std::vector<int>(12, 1000));
    // Not finding the daemon does not hold the notice back, and it is sent once, not once for each
    // look.
    EXPECT_EQ(sent, 1);
}

}  // namespace
