// The machine's clocks are only touched when the device asks for it; tests run as root.
#include "platform/clock/CClockPlatform.h"
#include "platform/clock/CLinuxSystemClock.h"
#include "platform/clock/CSystemClockRecorder.h"
#include "support/ScopedEnv.h"
#include "support/ScopedSysRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class ClockPlatformTest : public ::testing::Test {
protected:
    // The installed clock is shared by the whole process, so it is dropped after each test. With
    // null set, the next systemClock() call chooses again from the environment.
    void TearDown() override { CClockPlatform::setSystemClock(nullptr); }
};

TEST_F(ClockPlatformTest, RecordsUnlessTheSettingEnablesTheRealClocks)
{
    {
        ScopedEnv unset("VORA_SET_CLOCK", std::nullopt);
        // A clock kept from earlier has to be dropped after the variable changes, or the new
        // setting would not show in systemClock().
        CClockPlatform::setSystemClock(nullptr);
        auto recorder = std::dynamic_pointer_cast<CSystemClockRecorder>(CClockPlatform::systemClock());
        ASSERT_NE(recorder, nullptr);
        std::tm utc{};
        // tm_year counts from 1900, so 124 is 2024; tm_mon stays 0, which means January.
        utc.tm_year = 124;
        utc.tm_mday = 1;
        EXPECT_TRUE(recorder->setRtcTime(utc));
        EXPECT_TRUE(recorder->setSystemTime(1709251200));
        EXPECT_EQ(recorder->lastSystemTime(), 1709251200);
        ASSERT_TRUE(recorder->lastRtcTime().has_value());
        EXPECT_EQ(recorder->lastRtcTime()->tm_year, 124);
    }
    // Being set is not enough: 0 and yes still give the recorder.
    for (const char* value : {"0", "yes", ""}) {
        ScopedEnv setting("VORA_SET_CLOCK", std::string(value));
        CClockPlatform::setSystemClock(nullptr);
        EXPECT_NE(std::dynamic_pointer_cast<CSystemClockRecorder>(CClockPlatform::systemClock()), nullptr) << value;
    }
    ScopedEnv enabled("VORA_SET_CLOCK", std::string("1"));
    CClockPlatform::setSystemClock(nullptr);
    // Only the type is checked, because setting a time through this object could change the
    // machine's clock.
    EXPECT_NE(std::dynamic_pointer_cast<CLinuxSystemClock>(CClockPlatform::systemClock()), nullptr);
}

// Only the hardware clock of a fake device folder: the system time of the machine is never set here.
TEST_F(ClockPlatformTest, AHardwareClockThatIsMissingOrNotAClockFails)
{
    ScopedSysRoot sysRoot;
    const std::filesystem::path node = sysRoot.path() / "dev/rtc0";
    CLinuxSystemClock clock;
    std::tm utc{};
    utc.tm_year = 124;
    utc.tm_mday = 1;
    // Nothing has been put at dev/rtc0 yet, so this is the missing device.
    EXPECT_FALSE(clock.setRtcTime(utc));
    std::ofstream(node) << "";
    EXPECT_FALSE(clock.setRtcTime(utc));
}

}  // namespace
