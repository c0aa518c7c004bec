/*
 * Checks the I2C bus classes against a fake driver that records transfers, so messages can be
 * compared byte by byte without hardware. The fixture tests build their bus objects in the test
 * body, after SetUp has swapped the fake in, then inspect the recorded transfers, the return codes
 * and the printed or logged text. The last test installs the Linux driver under a scoped system
 * root and restores the earlier driver itself.
 */
#include "core/iic/CIIC.h"

#include "platform/i2c/CFakeI2cDriver.h"
#include "platform/i2c/CLinuxI2cDriver.h"
#include "support/ScopedSysRoot.h"
#include "tests/runtime/configure/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// install() hands back the driver it displaces; SetUp keeps it and TearDown reinstalls it,
// otherwise the fake would stay in place for later tests in the same process.
class IicBusTest : public ::testing::Test {
protected:
    void SetUp() override { m_previous = II2cDriver::install(bus); }
    void TearDown() override { II2cDriver::install(m_previous); }

    std::shared_ptr<CFakeI2cDriver> bus = std::make_shared<CFakeI2cDriver>();

private:
    std::shared_ptr<II2cDriver> m_previous;
};

TEST_F(IicBusTest, ReadWritesTheRegisterThenReadsWithoutARepeatedStart)
{
    CIIC7 iic;
    bus->queueReadAnswer({0xDE, 0xAD, 0xBE, 0xEF});
    std::array<std::uint8_t, 4> buf{};
    ASSERT_EQ(iic.ReadByte(0xA0, 0x10, buf.data(), 4), 0);
    EXPECT_EQ(buf, (std::array<std::uint8_t, 4>{0xDE, 0xAD, 0xBE, 0xEF}));

    const auto transfers = bus->transfers();
    ASSERT_EQ(transfers.size(), 1U);
    EXPECT_EQ(transfers[0].devicePath, "/dev/i2c-7");
    ASSERT_EQ(transfers[0].messages.size(), 2U);
    const auto& reg = transfers[0].messages[0];
    // The caller's address carries a spare low bit that the message drops: 0xA0 >> 1 = 0x50.
    EXPECT_EQ(reg.address, 0x50);
    EXPECT_EQ(reg.flags, 0);
    EXPECT_EQ(reg.length, 1);
    EXPECT_EQ(reg.written, (Bytes{0x10}));
    const auto& read = transfers[0].messages[1];
    EXPECT_EQ(read.address, 0x50);
    // Linux I2C flags: read (0x0001) plus no-start (0x4000), so the data phase follows the
    // register byte without a second start condition.
    EXPECT_EQ(read.flags, 0x4001);
    EXPECT_EQ(read.length, 4);
}

TEST_F(IicBusTest, WriteIsOneMessageToTheSevenBitAddress)
{
    // Neighbouring values share a result because bit 0 is shifted out: 0xFE and 0xFF both give
    // 0x7F, the highest 7-bit address.
    const std::vector<std::pair<std::uint8_t, std::uint16_t>> addresses = {
        {0xA0, 0x50}, {0xA1, 0x50}, {0x00, 0x00}, {0x01, 0x00}, {0x02, 0x01}, {0xFE, 0x7F}, {0xFF, 0x7F},
    };
    CIIC iic;
    Bytes payload{0x05, 0x01, 0x02};
    for (const auto& [given, expected] : addresses) {
        ASSERT_EQ(iic.WriteByte(given, payload.data(), static_cast<int>(payload.size())), 0);
    }
    const auto transfers = bus->transfers();
    ASSERT_EQ(transfers.size(), addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(static_cast<int>(addresses[i].first));
        EXPECT_EQ(transfers[i].devicePath, "/dev/i2c-2");
        ASSERT_EQ(transfers[i].messages.size(), 1U);
        EXPECT_EQ(transfers[i].messages[0].address, addresses[i].second);
        EXPECT_EQ(transfers[i].messages[0].flags, 0);
        EXPECT_EQ(transfers[i].messages[0].written, payload);
    }
}

TEST_F(IicBusTest, AFailedTransferIsPrintedAndReturnsMinusOne)
{
    CIIC iic;
    bus->failTransfers();
    std::array<std::uint8_t, 2> buf{};
    Bytes payload{0x01};

    testing::internal::CaptureStdout();
    EXPECT_EQ(iic.ReadByte(0xA0, 0x10, buf.data(), 2), -1);
    // The address is printed as the caller gave it, unshifted and in decimal: 0xA0 is 160, not
    // 0x50 (80).
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ioctl(I2C_RDWR) in i2c_read devAddr 160 regAddr 16");
    testing::internal::CaptureStdout();
    EXPECT_EQ(iic.WriteByte(0xB2, payload.data(), 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ioctl(I2C_RDWR) in i2c_write 178 \r\n");
}

TEST_F(IicBusTest, ABusThatDidNotOpenFailsEveryOperationWithoutTouchingTheDriver)
{
    // The constructor opens the node, so the node must be gone and the log capture running before
    // iic is created.
    bus->removeNode("/dev/i2c-7");
    LogCapture log;
    CIIC7 iic;
    std::array<std::uint8_t, 2> buf{};
    EXPECT_EQ(iic.ReadByte(0xA0, 0x10, buf.data(), 2), -1);
    EXPECT_EQ(iic.WriteByte(0xA0, buf.data(), 2), -1);
    // Said once, when the bus opens: the periodic readers would repeat it every second.
    EXPECT_EQ(log.count("info can't open /dev/i2c-7"), 1U) << log.text();
    EXPECT_TRUE(bus->transfers().empty());
}

TEST_F(IicBusTest, LengthsTheMessageCannotCarryAreRefused)
{
    CIIC iic;
    std::array<std::uint8_t, 2> buf{};
    EXPECT_EQ(iic.ReadByte(0xA0, 0x10, buf.data(), -1), -1);
    EXPECT_EQ(iic.ReadByte(0xA0, 0x10, nullptr, 2), -1);
    // 0x10000 is one more than a 16-bit message length can hold and would be cut to 0. It must be
    // refused before the payload is read, since buf has only 2 bytes.
    EXPECT_EQ(iic.WriteByte(0xA0, buf.data(), 0x10000), -1);
    EXPECT_EQ(iic.WriteByte(0xA0, nullptr, 1), -1);
    EXPECT_TRUE(bus->transfers().empty());
}

TEST_F(IicBusTest, EachBusOpensItsNodeOnceAndClosesItOnDestruction)
{
    {
        CIIC bus2;
        CIIC7 bus7;
        EXPECT_EQ(bus->openedNodes(), (std::vector<std::string>{"/dev/i2c-2", "/dev/i2c-7"}));
    }
    // Both buses were destroyed at the end of the inner scope; the count is checked, not the
    // closing order.
    EXPECT_EQ(bus->closedNodes().size(), 2U);
}

TEST(IicBusWithoutDevice, TheLinuxDriverReportsAMissingNodeCleanly)
{
    ScopedSysRoot sys;
    const std::shared_ptr<II2cDriver> previous = II2cDriver::install(std::make_shared<CLinuxI2cDriver>());
    {
        LogCapture log;
        CIIC iic;
        std::array<std::uint8_t, 1> buf{};
        EXPECT_EQ(iic.ReadByte(0xA0, 0x00, buf.data(), 1), -1);
        EXPECT_EQ(iic.ReadByte(0xA0, 0x00, buf.data(), 1), -1);
        EXPECT_EQ(log.count("info can't open /dev/i2c-2"), 1U) << log.text();
    }
    II2cDriver::install(previous);
}

}  // namespace
