/*
 * Checks how the I2C driver reports failure, with nodes looked up under a scoped root: a missing
 * node and a bad descriptor both give negative results.
 */
#include "platform/i2c/CLinuxI2cDriver.h"

#include "tests/platform/spi/ScopedSysRoot.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(LinuxI2cDriver, MissingNodeFailsAndANodeThatIsNoBusRefusesTransfers)
{
    ScopedSysRoot sys;
    CLinuxI2cDriver driver;
    EXPECT_EQ(driver.openNode("/dev/i2c-7"), -1);

    // The same path now opens, so the refusal below comes from the transfer itself.
    sys.makeRegularNode("/dev/i2c-7");
    const int fd = driver.openNode("/dev/i2c-7");
    ASSERT_GE(fd, 0) << "the node is looked up under VORA_SYS_ROOT";
    std::uint8_t reg = 0x10;
    std::array<SI2cMessage, 1> messages{};
    messages[0].address = 0x50;
    messages[0].length = 1;
    messages[0].buffer = &reg;
    EXPECT_LT(driver.transfer(fd, messages), 0);
    driver.closeNode(fd);
    EXPECT_LT(driver.transfer(-1, messages), 0);
}

}  // namespace
