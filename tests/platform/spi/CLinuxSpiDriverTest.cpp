#include "platform/spi/CLinuxSpiDriver.h"

#include "tests/platform/spi/ScopedSysRoot.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(LinuxSpiDriver, MissingNodesFailToOpenUnderTheSysRoot)
{
    ScopedSysRoot sys;
    CLinuxSpiDriver driver;
    EXPECT_EQ(driver.openNode("/dev/spidev32766.0"), -1);
    EXPECT_EQ(driver.openNode("/dev/spi_device"), -1);
}

TEST(LinuxSpiDriver, RequestsOnANodeThatIsNoSpidevFailCleanly)
{
    ScopedSysRoot sys;
    sys.makeRegularNode("/dev/spidev32766.0");
    CLinuxSpiDriver driver;
    const int fd = driver.openNode("/dev/spidev32766.0");
    ASSERT_GE(fd, 0) << "the node is looked up under VORA_SYS_ROOT";

    std::uint32_t mode = 0;
    std::uint8_t bits = 0;
    std::uint32_t speed = 0;
    EXPECT_LT(driver.writeMode(fd, 1), 0);
    EXPECT_LT(driver.readMode(fd, mode), 0);
    EXPECT_LT(driver.writeBitsPerWord(fd, 8), 0);
    EXPECT_LT(driver.readBitsPerWord(fd, bits), 0);
    EXPECT_LT(driver.writeMaxSpeed(fd, 10000000), 0);
    EXPECT_LT(driver.readMaxSpeed(fd, speed), 0);
    EXPECT_LT(driver.setChipSelect(fd, 1), 0);

    std::array<std::uint8_t, 4> tx{1, 2, 3, 4};
    std::array<std::uint8_t, 4> rx{};
    SSpiTransfer record;
    record.tx = tx.data();
    record.rx = rx.data();
    record.length = static_cast<std::uint32_t>(tx.size());
    record.speedHz = 10000000;
    record.bitsPerWord = 8;
    EXPECT_LT(driver.transfer(fd, record), 0);
    EXPECT_LT(driver.transfer(-1, record), 0);
    driver.closeNode(fd);
}

TEST(LinuxSpiDriver, InstallingNothingRestoresTheLinuxDriver)
{
    const std::shared_ptr<ISpiDriver> previous = ISpiDriver::install(nullptr);
    EXPECT_NE(dynamic_cast<CLinuxSpiDriver*>(ISpiDriver::current().get()), nullptr);
    ISpiDriver::install(previous);
}

}  // namespace
