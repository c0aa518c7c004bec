// The front panel's model: its version from the host's notice and the reset of its programs.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/ChipVersionCopy.h"
#include "module/subBoard/frontPanel/CFrontPanelSimulator.h"
#include "tests/module/subBoard/mainBoard/MainBoardKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

using mainboardkit::MainBoardSurroundings;

namespace {

using Commands = std::vector<std::vector<std::string>>;

// Each test builds its own panel, but the device simulator handed to it is the process-wide
// singleton, so what a panel writes there outlasts the test.
std::unique_ptr<CFrontPanelSimulator> makePanel()
{
    return std::make_unique<CFrontPanelSimulator>(248, Board_FrontPanel, BoardSet_FrontPanel, 0,
                                                  CDeviceSimulator::getInstance());
}

// Bytes 2 to 21 each hold 0x10 plus their own offset, so a value read back names the byte it came
// from: 0x17 is byte 7.
tagSSetFrontPanelVersionInfo noticeOf(uint8_t chipType)
{
    tagSSetFrontPanelVersionInfo notice;
    notice.bytes[0] = chipType;
    for (std::size_t i = 2; i < 22; ++i) {
        notice.bytes[i] = static_cast<uint8_t>(0x10 + i);
    }
    return notice;
}

CBasicData* basicData()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData();
}

// Bit 11 of the real-time change flags: the front panel's information was obtained.
int frontInfoBit()
{
    return (basicData()->GetRealTimeChangeFlag() >> 11) & 1;
}

// Chip 0 exists before any notice has arrived; a notice only supplies its version record.
TEST(FrontPanel, IsAValidBoardWithOneArmChipFromTheStart)
{
    auto panel = makePanel();
    EXPECT_TRUE(panel->isBoardValid());
    EXPECT_EQ(panel->name(), "FRONT_PANEL_SIMULATOR");
    EXPECT_EQ(panel->toJson(), nlohmann::json({{"name", "FrontPanel"}}));
    ASSERT_NE(panel->GetChipSimluator(SAllChipIdx(0)), nullptr);
    EXPECT_EQ(panel->GetChipTypeByChipIdx(SAllChipIdx(0)), BoardChipType_ARM);
    EXPECT_EQ(panel->GetChipSimluator(SAllChipIdx(1)), nullptr);
}

TEST(FrontPanel, ANoticeOfChipTypeTwoBecomesTheChipsVersionRecord)
{
    auto panel = makePanel();
    // The flag lives in the shared simulator and may still be set by an earlier test, so it is
    // cleared before the refused notice is checked.
    basicData()->SetObtainFrontInfo(0);
    EXPECT_FALSE(panel->setVersionNotify(noticeOf(1)));
    EXPECT_FALSE(chipVersionCopy(*panel, SAllChipIdx(0), true));
    EXPECT_EQ(frontInfoBit(), 0);

    const tagSSetFrontPanelVersionInfo notice = noticeOf(2);
    EXPECT_TRUE(panel->setVersionNotify(notice));
    EXPECT_EQ(frontInfoBit(), 1);
    // Every accepted notice marks the information obtained, changed or not.
    basicData()->SetObtainFrontInfo(0);
    // False has two meanings: the notice was refused, as with chip type 1 above, or it was
    // accepted but brought nothing new. The flag bit separates them.
    EXPECT_FALSE(panel->setVersionNotify(notice));
    EXPECT_EQ(frontInfoBit(), 1);

    const std::optional<tagSEachFpgaVersion> v = chipVersionCopy(*panel, SAllChipIdx(0), true);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->chipType, BoardChipType_ARM);
    EXPECT_EQ(v->upgradeStatus, 0x12);
    EXPECT_EQ(v->statusFlag, 0x13);
    // Wider fields are little-endian and follow each other without padding: bytes 4 and 5 are 0x14
    // and 0x15, giving 0x1514, and bytes 11 to 14 give 0x1E1D1C1B.
    EXPECT_EQ(v->pcbVersion16, 0x1514);
    EXPECT_EQ(v->pcbVersion, 0x16);
    EXPECT_EQ(v->majorVersion, 0x17);
    EXPECT_EQ(v->minorVersion, 0x18);
    EXPECT_EQ(v->value16, 0x1A19);
    EXPECT_EQ(v->programLengthHigh, 0x1E1D1C1BU);
    EXPECT_EQ(v->programLengthLow, 0x1F);
    EXPECT_EQ(v->value32, 0x23222120U);
    EXPECT_EQ(v->value16b, 0x2524);
    // This mark is not copied from the notice, whose patterned bytes start at 0x12.
    EXPECT_EQ(v->updated, 1);
    EXPECT_EQ(panel->GetBoardType(), Board_FrontPanel);
    EXPECT_EQ(panel->GetSlot(), 0xF8);
}

TEST(FrontPanel, AResetClearsTheRecordAndKillsThePanelsPrograms)
{
    MainBoardSurroundings around;
    auto panel = makePanel();
    // The record must be filled first, or its absence after the reset would prove nothing.
    panel->setVersionNotify(noticeOf(2));
    around.processes->pids = {{"screentest", 55}, {"frontPanel", 66}};

    // The panel has no chip 1, so this reset must leave both the record and the running programs
    // alone.
    panel->resetChip(SAllChipIdx(1));
    EXPECT_TRUE(chipVersionCopy(*panel, SAllChipIdx(0), true));
    EXPECT_TRUE(around.commands->recorded().empty());

    // Resetting chip 0 drops the record and kills screentest before frontPanel, one command for
    // each process. With the record gone, the same notice counts as a change again and returns
    // true.
    panel->resetChip(SAllChipIdx(0));
    EXPECT_FALSE(chipVersionCopy(*panel, SAllChipIdx(0), true));
    EXPECT_EQ(around.commands->recorded(), (Commands{{"kill", "-9", "55"}, {"kill", "-9", "66"}}));
    // The next notice fills the record again.
    EXPECT_TRUE(panel->setVersionNotify(noticeOf(2)));
}

// The result tells whether anything was killed. One running program is enough for true, and the
// one that is not running gets no kill command.
TEST(FrontPanel, WithNeitherProgramRunningNothingIsKilled)
{
    MainBoardSurroundings around;
    auto panel = makePanel();
    EXPECT_FALSE(panel->resetFrontPanelProcess());
    around.processes->pids = {{"frontPanel", 66}};
    EXPECT_TRUE(panel->resetFrontPanelProcess());
    EXPECT_EQ(around.commands->recorded(), (Commands{{"kill", "-9", "66"}}));
}

}  // namespace
