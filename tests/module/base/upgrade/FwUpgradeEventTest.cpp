/*
 * Tests the behaviour that upgrade events share through CFwUpgradeBase: result codes, progress,
 * status reports, the flash header and running shell commands. A subclass with an empty upgrade()
 * lets the tests drive these steps one at a time. Reports go into the CUpgradeFileProcess reached
 * through the device simulator singleton, so the report test resets that table before and after
 * itself. The command test swaps in a recorder as the process runner and takes it out again.
 */
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/CFlashBoardFwUpgrade.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "platform/process/CCommandRecorder.h"
#include "platform/process/CProcessPlatform.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using hostframe_test::LogCapture;

namespace {

// Builds the key under which an upgrade status is stored. Reports are looked up with an equal
// value, so the fields here have to match those given to the event.
SRkUpgradeProcessor chipAt(int32_t slot, uint8_t board, EBoardChipType type, uint8_t sameType, uint8_t allIdx = 0)
{
    SRkUpgradeProcessor chip;
    chip.slot = slot;
    chip.boardType = static_cast<ESubBoardID>(board);
    chip.chipType = type;
    chip.sameTypeChipIdx = SSameTypeChipIdx(sameType);
    chip.allChipIdx = SAllChipIdx(allIdx);
    return chip;
}

// The table belongs to a singleton and keeps its entries between tests until init() is called.
CUpgradeFileProcess& selection()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getUpgradeFileProcess();
}

// An event of the base alone: its work is the test's.
class CTestUpgradeEvent : public CFwUpgradeBase {
public:
    using CFwUpgradeBase::CFwUpgradeBase;
    void upgrade() override {}
};

TEST(FwUpgradeBase, TranUpgradeResultTellsRunningFromEndedAndCapsUnknownCodes)
{
    struct Case {
        uint8_t percent;
        uint8_t result;
        uint8_t status;
        bool logged;
    };
    // With result 0 the percentage decides: below 100 gives 255 for running, 100 gives 0 for done.
    // A non-zero result counts at 50 percent already, and 7 is logged and capped to 3.
    const std::vector<Case> cases{
        {99, 0, 255, false}, {100, 0, 0, false}, {50, 2, 2, false}, {50, 3, 3, false}, {50, 7, 3, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(CFwUpgradeBase::TranUpgradeResult(c.percent, c.result), c.status)
            << int(c.percent) << "/" << int(c.result);
        EXPECT_EQ(log.count(spdlog::level::err, "TranUpgradeResult upgrade fail, result=7"), c.logged ? 1u : 0u);
    }
}

TEST(FwUpgradeBase, ProgressIsCappedWhileTheRemainingTimeMayGoBelowZero)
{
    tagSInterface from;
    CTestUpgradeEvent event({}, nullptr, 1, from, nullptr);
    event.updateUpgradeTime(0x10000);
    const uint32_t total = event.getUpgradeTime().totalTime;
    // Progress is in hundredths of a percent and adds up over the calls. Half the total gives
    // 5000; a further full total would make 15000, which is capped to 10000, while the remaining
    // time drops to about minus half the total.
    EXPECT_EQ(event.addProgress(static_cast<int>(total / 2)), 5000u);
    EXPECT_EQ(event.addProgress(static_cast<int>(total)), 10000u);
    EXPECT_LT(event.getUpgradeTime().remainTime, 0);

    // Setting the percentage to its end value also brings the overdrawn remaining time back to
    // zero.
    event.setUpgradePercent(10000);
    EXPECT_EQ(event.getUpgradeTime().remainTime, 0);
}

TEST(FwUpgradeBase, AReportStoresWholePercentAndStatusAndMakesTheEventTheRequester)
{
    selection().init();
    tagSInterface from;
    from.generation = 0x0A0B0C0D;
    const SRkUpgradeProcessor chip = chipAt(3, 0x82, BoardChipType_FPGA, 1);
    CTestUpgradeEvent event({chip}, nullptr, 0x4321, from, nullptr);
    struct Case {
        uint32_t percent;
        uint8_t result;
        tagSUpgradeProcess stored;
        bool logged;
    };
    // The same event runs through these in order. 4550 is cut to 45, not rounded, and its status
    // stays 255 because the end is not reached. At 10000 the result decides between 0 and 2.
    const std::vector<Case> cases{
        {5000, 0, {50, 255}, true},
        {4550, 0, {45, 255}, false},
        {10000, 0, {100, 0}, true},
        {10000, 2, {100, 2}, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        event.setUpgradePercent(c.percent);
        event.setUpgradeResult(c.result);
        event.uploadUpgradeStatus();
        const auto table = selection().getUpgrade();
        // Stops the test if the report is missing, because at() below needs the entry to exist.
        ASSERT_EQ(table.count(chip), 1u);
        EXPECT_EQ(table.at(chip), c.stored) << c.percent;
        EXPECT_EQ(log.count("sendStatusColorAdept"), c.logged ? 1u : 0u) << c.percent;
    }
    // The report also records who asked: the command number and the interface given to the
    // constructor, recognised here by its generation.
    EXPECT_EQ(selection().getCmdSouce().first, 0x4321);
    EXPECT_EQ(selection().getCmdSouce().second.generation, from.generation);

    // Without chips the all-zero entry is reported.
    CTestUpgradeEvent empty({}, nullptr, 1, from, nullptr);
    empty.uploadUpgradeStatus();
    SRkUpgradeProcessor zero;
    // The board type is set explicitly so that the lookup key is zero there whatever the struct's
    // default is.
    zero.boardType = static_cast<ESubBoardID>(0);
    EXPECT_EQ(selection().getUpgrade().count(zero), 1u);
    selection().init();
}

TEST(FwUpgradeBase, TheFlashHeaderAddressesOneSlotOrAllOfThem)
{
    struct Case {
        std::string name;
        std::vector<SRkUpgradeProcessor> chips;
        uint16_t slot;
        uint8_t broadcast;
    };
    // Two FPGA chips of board 0x82 give the broadcast address even though both sit in slot 5. ARM
    // chips of 0x20 in one slot keep that slot, and ARM chips of 0x21 in two slots broadcast. The
    // first chip has index 2 and the second 0, which shows whose index ends up in byte 7.
    const std::vector<Case> cases{
        {"one chip", {chipAt(5, 0x82, BoardChipType_FPGA, 0, 2)}, 5, 0},
        {"two chips of other cards",
         {chipAt(5, 0x82, BoardChipType_FPGA, 0, 2), chipAt(5, 0x82, BoardChipType_FPGA, 1)},
         0xFFFF,
         0xFF},
        {"ARM of 0x20 on one slot twice",
         {chipAt(7, 0x20, BoardChipType_ARM, 0, 2), chipAt(7, 0x20, BoardChipType_ARM, 1)},
         7,
         0},
        {"ARM of 0x21 on two slots",
         {chipAt(7, 0x21, BoardChipType_ARM, 0, 2), chipAt(8, 0x21, BoardChipType_ARM, 0)},
         0xFFFF,
         0xFF},
    };
    tagSInterface from;
    for (const Case& c : cases) {
        CTestUpgradeEvent event(c.chips, nullptr, 1, from, nullptr);
        ASSERT_TRUE(event.SetOpFlashHeader()) << c.name;
        const auto header = event.getOpFlashHeader();
        // The slot is stored low byte first, so 0xFFFF fills both bytes.
        EXPECT_EQ(header[0] | (header[1] << 8), c.slot) << c.name;
        EXPECT_EQ(header[2], static_cast<uint8_t>(c.chips.front().boardType)) << c.name;
        EXPECT_EQ(header[3], c.broadcast) << c.name;
        EXPECT_EQ(header[7], c.chips.front().allChipIdx.value) << c.name;
    }
    // Without chips there is no slot or board to address, and the call reports failure.
    CTestUpgradeEvent none({}, nullptr, 1, from, nullptr);
    EXPECT_FALSE(none.SetOpFlashHeader());
}

TEST(FwUpgradeBase, ACommandThatExitsNonZeroFailsWithTheStepsResult)
{
    // The recorder answers with exit code 1, which a wait status carries in its second byte: 1 <<
    // 8 = 256, the number expected in the log.
    auto recorder = std::make_shared<CCommandRecorder>(1);
    CProcessPlatform::setCommandRunner(recorder);
    tagSInterface from;
    CTestUpgradeEvent event({}, nullptr, 1, from, nullptr);
    LogCapture log;
    // The flag selects the result stored on failure: 3 for false, 2 for true. A later success sets
    // it back to 0.
    EXPECT_FALSE(event.exeSystem("tar -xzf update.tar.gz", false));
    EXPECT_EQ(event.getUpgradeResult(), 3);
    EXPECT_EQ(log.count("tarvik exeSystem status 256"), 1u);
    EXPECT_FALSE(event.exeSystem("sync", true));
    EXPECT_EQ(event.getUpgradeResult(), 2);
    recorder->setResult(0);
    EXPECT_TRUE(event.exeSystem("sync", true));
    EXPECT_EQ(event.getUpgradeResult(), 0);
    // The runner is process-wide, so it is reset before the ASSERT below can leave the test early.
    // The local shared pointer keeps the recorded commands readable.
    CProcessPlatform::setCommandRunner(nullptr);
    const auto recorded = recorder->recorded();
    ASSERT_EQ(recorded.size(), 3u);
    // The command line arrives split at its spaces, one argument per element.
    EXPECT_EQ(recorded.front(), (std::vector<std::string>{"tar", "-xzf", "update.tar.gz"}));
}

}  // namespace
