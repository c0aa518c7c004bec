#include "runtime/configure/CGpioOpt.h"

#include "tests/runtime/configure/GpioNodeFixture.h"
#include "tests/runtime/configure/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class CGpioOptTest : public ::testing::Test {
protected:
    GpioNodeFixture gpio;
};

TEST_F(CGpioOptTest, SetWritesTheLevelOfTheLineAndGetReadsItBack)
{
    gpio.setLevels({{84, 1}});
    LogCapture log;

    EXPECT_EQ(CGpioOpt::gpioSet(83, true), 1);
    EXPECT_EQ(CGpioOpt::gpioSet(84, false), 1);

    EXPECT_EQ(gpio.content().at(83), 1);
    EXPECT_EQ(gpio.content().at(84), 0);
    EXPECT_EQ(CGpioOpt::gpioGet(83), 1);
    EXPECT_EQ(CGpioOpt::gpioGet(84), 0);
    EXPECT_EQ(log.count("info CGpioOpt::gpioSet gpio:83,value:true"), 1U);
    EXPECT_EQ(log.count("info CGpioOpt::gpioSet gpio:84,value:false"), 1U);
}

TEST_F(CGpioOptTest, GetOfALineWhoseDriverReadFailsIsMinusOne)
{
    gpio.setLevels({{5, 1}}, 16);
    EXPECT_EQ(CGpioOpt::gpioGet(5), 1);
    EXPECT_EQ(CGpioOpt::gpioGet(16), -1);
}

TEST_F(CGpioOptTest, MissingDeviceGivesMinusOneWithTheMessagesOfEachOperation)
{
    gpio.removeNode();
    LogCapture log;

    EXPECT_EQ(CGpioOpt::gpioSet(83, true), -1);
    EXPECT_EQ(log.count("error open universalGpio error"), 1U);
    EXPECT_EQ(log.count("gpioSet gpio"), 0U);

    EXPECT_EQ(CGpioOpt::gpioGet(83), -1);
    EXPECT_EQ(log.count(" open gpio_ctrl_power error"), 1U) << log.text();
}

// A machine without the node is no fault: the first read says so as a warning (unless an earlier
// test already did), every later one at debug, none as an error.
TEST_F(CGpioOptTest, MissingNodeIsSaidOnceAndNeverAsAnError)
{
    gpio.removeNode();
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(CGpioOpt::gpioGet(83), -1);
    }
    EXPECT_EQ(log.count("error open gpio_ctrl_power error"), 0U) << log.text();
    EXPECT_EQ(log.count("warning open gpio_ctrl_power error"), 0U) << log.text();
    EXPECT_LE(log.count("info open gpio_ctrl_power error"), 1U) << log.text();
    EXPECT_GE(log.count("debug open gpio_ctrl_power error"), 2U) << log.text();
}

// The character-device path: what the driver's read returns decides the
// result. A read that answers 0 leaves the record as it was (byte 0 is then
// the low byte of the line number); a read that moves bytes is a failure.
TEST_F(CGpioOptTest, CharacterDeviceReadIsJudgedByItsReturnValue)
{
    struct SCase {
        const char* device;
        int gpio;
        int expected;
    };
    const SCase cases[] = {{"/dev/null", 0x153, 0x53}, {"/dev/full", 5, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        if (!std::filesystem::exists(c.device)) {
            GTEST_SKIP() << c.device << " is missing on this machine";
        }
        gpio.linkNodeTo(c.device);
        EXPECT_EQ(CGpioOpt::gpioGet(c.gpio), c.expected);
        EXPECT_EQ(CGpioOpt::gpioSet(c.gpio, true), 1);
    }
}

}  // namespace
