// The fan model: fixed modes, the automatic mode with its temperature overrides, the fan-board
// hysteresis, the fan-number tables and the fan manager's look-ups.
#include "module/subBoard/fan/CFanInterfaceMng.h"
#include "module/subBoard/fan/CFpgaFanSimulator.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using hostframe_test::LogCapture;

// The reason for the last work mode change is static, shared by every fan object, so it is put
// back to its initial value on both sides of a test. Otherwise a heat override in one test would
// show up in the next.
class FanModel : public ::testing::Test {
protected:
    void SetUp() override { CFpgaFanSimulator::updateChangeReason(FanWorkModelChange_Initial); }
    void TearDown() override { CFpgaFanSimulator::updateChangeReason(FanWorkModelChange_Initial); }
};

// A new fan starts at level 9 and duty 100. The modes then run in table order on one fan, and the
// refused mode 4 has to come last because the check after the loop needs it still stored.
TEST_F(FanModel, FixedModesSetLevelAndDutyAndAnUnknownModeRunsTheFanFlatOut)
{
    fanBoardFans::CFanBoardFanSimulator fan;
    EXPECT_EQ(fan.GetFanFpgaSpeedLevel(), 9);
    EXPECT_EQ(fan.GetFanFpgaDutyCycle(), 100);
    EXPECT_FALSE(fan.GetFanValid());
    // 80 degrees stores a non-zero last temperature, so the 0.0 expected after each accepted mode
    // proves that the mode change cleared it.
    ASSERT_TRUE(fan.UpdateFanSpeedByTemperature(80.0F));  // leaves a last temperature behind
    struct Case {
        uint8_t mode;
        bool accepted;
        uint8_t level;
        uint8_t duty;
    };
    for (const Case& c : {Case{1, true, 3, 28}, Case{2, true, 6, 58}, Case{3, true, 9, 100}, Case{4, false, 9, 100}}) {
        SCOPED_TRACE(int(c.mode));
        LogCapture log;
        EXPECT_EQ(fan.SetFanWorkMode(c.mode), c.accepted);
        EXPECT_EQ(fan.GetFanFpgaSpeedLevel(), c.level);
        EXPECT_EQ(fan.GetFanFpgaDutyCycle(), c.duty);
        EXPECT_EQ(fan.GetFanFpgaMode(), 0);
        EXPECT_EQ(fan.GetFanWorkMode(), c.mode);
        EXPECT_EQ((log.count("cannot recognize fan work type 4") > 0), !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(fan.GetLastSetTemperature(), 0.0F);
        }
    }
    // An unknown mode stays stored: the automatic mode never takes the fan over.
    EXPECT_FALSE(fan.UpdateSpeedByTemperature(55.0F));
    // Automatic keeps the level until the next temperature.
    fan.SetFanWorkMode(2);
    // The fan comes from mode 2, hence level 6. Switching to automatic chooses no level by itself.
    EXPECT_TRUE(fan.SetFanWorkMode(0));
    EXPECT_EQ(fan.GetFanFpgaSpeedLevel(), 6);
}

TEST_F(FanModel, TheTemperatureTableChoosesTheLevel)
{
    struct Case {
        float t;
        uint8_t level;
        uint8_t duty;
    };
    // The pairs around a limit show that a row includes its lower bound: 49.99 still gives level 2
    // and 50.0 gives 3, 67.9 gives 4 and 68.0 gives 5, 79.9 gives 6 and 80.0 gives 7.
    const Case cases[] = {{-100.0F, 2, 7}, {49.99F, 2, 7}, {50.0F, 3, 28}, {67.9F, 4, 37},  {68.0F, 5, 45},
                          {79.9F, 6, 58},  {80.0F, 7, 76}, {85.0F, 8, 88}, {90.0F, 9, 100}, {150.0F, 9, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        backBoardFans::CBackBoardFanSimulator fan;
        fan.SetFanWorkMode(2);  // level 6, so that every row but 6 is a change
        fan.SetFanWorkMode(0);
        // The result tells whether the level changed, not whether a row matched: 79.9 matches the
        // row of level 6, where the fan already is, and returns false.
        EXPECT_EQ(fan.AutoSetFanCtrlSpeed(c.t), c.level != 6);
        EXPECT_EQ(fan.GetFanFpgaSpeedLevel(), c.level);
        EXPECT_EQ(fan.GetFanFpgaDutyCycle(), c.duty);
    }
}

TEST_F(FanModel, NoMatchingRowRunsFlatOutInFpgaModeOneUntilARowMatchesAgain)
{
    // -150 lies below the table, and a NaN compares false with any bound, so neither finds a row.
    for (const float t : {-150.0F, std::numeric_limits<float>::quiet_NaN()}) {
        backBoardFans::CBackBoardFanSimulator fan;
        // Mode 1 leaves the fan at level 3, which makes the jump to level 9 a visible change.
        fan.SetFanWorkMode(1);
        fan.SetFanWorkMode(0);
        LogCapture log;
        EXPECT_TRUE(fan.UpdateSpeedByTemperature(t));
        EXPECT_TRUE((log.count("failed, reset max speed!!!") > 0));
        EXPECT_EQ(fan.GetFanFpgaMode(), 1);
        EXPECT_EQ(fan.GetFanFpgaSpeedLevel(), 9);
        EXPECT_EQ(fan.GetFanFpgaDutyCycle(), 100);
        // FPGA mode 1 outlasts a matching row that asks for the level already set. Only the change
        // from 9 to 3 at 55 degrees brings mode 0 back.
        EXPECT_FALSE(fan.UpdateSpeedByTemperature(95.0F));  // level 9 already
        EXPECT_EQ(fan.GetFanFpgaMode(), 1);
        EXPECT_TRUE(fan.UpdateSpeedByTemperature(55.0F));
        EXPECT_EQ(fan.GetFanFpgaMode(), 0);
        EXPECT_EQ(fan.GetFanFpgaSpeedLevel(), 3);
    }
}

TEST_F(FanModel, HeatOverridesFixedModesAndRecordsTheReason)
{
    struct Case {
        uint8_t mode;
        float t;
        bool backBoardFan;
        bool toAutomatic;
    };
    // The limits depend on the fan's class. A back board fan leaves mode 1 at 68.0 itself but mode
    // 2 only above 100.0. A fan board fan in mode 1 still holds at 90.0 and gives way by 100.1.
    // Mode 3 holds even at 200.
    const Case cases[] = {
        {1, 67.9F, true, false},  {1, 68.0F, true, true},   {2, 100.0F, true, false}, {2, 100.1F, true, true},
        {3, 200.0F, true, false}, {1, 90.0F, false, false}, {1, 100.1F, false, true}, {2, 100.1F, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " at " << c.t << (c.backBoardFan ? " back" : " board"));
        CFpgaFanSimulator::updateChangeReason(FanWorkModelChange_Initial);
        backBoardFans::CBackBoardFanSimulator back;
        fanBoardFans::CFanBoardFanSimulator board;
        CFpgaFanSimulator& fan = c.backBoardFan ? static_cast<CFpgaFanSimulator&>(back) : board;
        fan.SetFanWorkMode(c.mode);
        // The two classes are driven through different entry points, so the call goes to the
        // concrete object, while the checks below use the common base.
        const bool changed = c.backBoardFan ? back.AutoSetFanCtrlSpeed(c.t) : board.UpdateFanSpeedByTemperature(c.t);
        EXPECT_EQ(changed, c.toAutomatic);
        EXPECT_EQ(fan.GetFanWorkMode(), c.toAutomatic ? 0 : c.mode);
        EXPECT_EQ(CFpgaFanSimulator::getFanWorkModelChangeReason(),
                  c.toAutomatic ? FanWorkModelChange_Temperature : FanWorkModelChange_Initial);
    }
    backBoardFans::CBackBoardFanSimulator fan;
    fan.SetFanWorkMode(1);
    // The call that ends mode 1 also applies the table at once: level 3 becomes 5 without a second
    // reading.
    fan.UpdateSpeedByTemperature(68.0F);
    EXPECT_EQ(fan.GetFanFpgaSpeedLevel(), 5);
    EXPECT_EQ(fan.GetFanFpgaDutyCycle(), 45);
}

TEST_F(FanModel, AFanBoardFanFollowsARisingTemperatureAtOnceAndAFallingOneAfterFiveDegrees)
{
    fanBoardFans::CFanBoardFanSimulator fan;
    ASSERT_TRUE(fan.UpdateFanSpeedByTemperature(80.0F));
    EXPECT_EQ(fan.GetLastSetTemperature(), 80.0F);
    // 76 is 4 degrees below the stored 80, so level 7 stays, although the table gives only 6 as
    // high as 79.9.
    EXPECT_FALSE(fan.UpdateFanSpeedByTemperature(76.0F));
    EXPECT_EQ(fan.GetFanFpgaSpeedLevel(), 7);
    // The fall is measured from the stored 80, not from the ignored 76: 80 - 74.9 = 5.1 passes the
    // five degrees, where 76 - 74.9 = 1.1 would not.
    EXPECT_TRUE(fan.UpdateFanSpeedByTemperature(74.9F));
    EXPECT_EQ(fan.GetFanFpgaSpeedLevel(), 5);
    EXPECT_EQ(fan.GetFanFpgaDutyCycle(), 45);
    EXPECT_EQ(fan.GetLastSetTemperature(), 74.9F);
    EXPECT_TRUE(fan.UpdateFanSpeedByTemperature(80.5F));
    EXPECT_EQ(fan.GetFanFpgaSpeedLevel(), 7);
    // A rise that lands on the same level changes nothing, not even the last temperature.
    EXPECT_FALSE(fan.UpdateFanSpeedByTemperature(81.0F));
    EXPECT_EQ(fan.GetLastSetTemperature(), 80.5F);
}

TEST_F(FanModel, FanNumbersMapToBoardsAndWebNumbersWithTheBackBoardAsFallback)
{
    struct Case {
        uint8_t id;
        uint16_t slot;
        ESubBoardID type;
        uint8_t web;
    };
    // Web numbers start at 0 on each board: fans 1 and 3 are 0 and 2 in slot 8192, fans 6, 8 and
    // 11 are 0, 1 and 4 in slot 8193. Number 7 is skipped, which is why 8 follows 6 directly. Fans
    // 0, 7 and 12 have no entry and get slot 241 with web number 255.
    const Case cases[] = {{0, 241, Board_Back, 255}, {1, 8192, Board_FanControl, 0}, {3, 8192, Board_FanControl, 2},
                          {4, 241, Board_Back, 0},   {5, 241, Board_Back, 1},        {6, 8193, Board_FanControl, 0},
                          {7, 241, Board_Back, 255}, {8, 8193, Board_FanControl, 1}, {11, 8193, Board_FanControl, 4},
                          {12, 241, Board_Back, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.id));
        LogCapture log;
        EXPECT_EQ(CFpgaFanSimulator::GetFanSlotByFanId(c.id), std::make_pair(c.slot, c.type));
        EXPECT_EQ(CFpgaFanSimulator::GetWebFanIdByArmFanId(c.id), c.web);
        // Slot 241 alone does not show a fallback, since fans 4 and 5 really belong there. Web
        // number 255 does, and the log line must appear for exactly those fans.
        EXPECT_EQ((log.count("slot map not found, fallback to backboard slot") > 0), c.web == 255);
    }
}

class TestFans : public CFanInterfaceMng<fanBoardFans::CFanBoardFanSimulator> {
public:
    // The group is built here, not left to the base constructor, because a virtual call made there
    // would not reach this class's override. The destructor takes it down for the same reason,
    // while the override can still be called.
    TestFans() { fanInterfaceAssemble(); }
    ~TestFans() override { fanInterfaceDismental(); }
    void fanInterfaceAssemble() override
    {
        std::vector<fanBoardFans::CFanBoardFanSimulator*> fans;
        for (uint8_t i = 0; i < 10; ++i) {
            fans.push_back(new fanBoardFans::CFanBoardFanSimulator());
            // The key holds group 0 and the position in the vector, so a look-up by index and the
            // fan's own index agree.
            fans.back()->setFanKey(0, i, FanConnected_No);
        }
        replaceGroup(0, std::move(fans));
    }
};

// Index 9 is the last of the ten fans and 10 the first one missing. A missing index and a missing
// group both return null, so only the log text tells them apart.
TEST_F(FanModel, TheManagerFindsAFanByGroupAndIndexAndNamesWhatIsMissing)
{
    TestFans fans;
    ASSERT_NE(fans.GetFanByFansInterface(0, 9), nullptr);
    EXPECT_EQ(fans.GetFanByFansInterface(0, 9)->GetFanIdx(), 9);
    LogCapture missingFan;
    EXPECT_EQ(fans.GetFanByFansInterface(0, 10), nullptr);
    EXPECT_TRUE((missingFan.count("fan 10 is not exist") > 0));
    LogCapture missingGroup;
    EXPECT_EQ(fans.GetFanByFansInterface(5, 0), nullptr);
    EXPECT_TRUE((missingGroup.count("fanType 5 is not exist") > 0));
}

}  // namespace
