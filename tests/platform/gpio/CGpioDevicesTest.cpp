#include "platform/gpio/CGpioDevices.h"

#include "tests/runtime/configure/GpioNodeFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(GpioRecord, NumberIsLittleEndianAndLevelIsTheThirdByte)
{
    const IGpioDevice::Record record = makeGpioRecord(0x0102, 1);
    EXPECT_EQ(record, (IGpioDevice::Record{0x02, 0x01, 0x01}));
    EXPECT_EQ(gpioRecordNumber(record), 0x0102);
    // Numbers beyond 16 bits keep their low 16 bits, as the driver's field does.
    EXPECT_EQ(gpioRecordNumber(makeGpioRecord(0x10005, 0)), 5);
}

class GpioDeviceTest : public ::testing::Test {
protected:
    GpioNodeFixture gpio;
};

TEST_F(GpioDeviceTest, FileStandInAnswersLikeTheDriver)
{
    gpio.setLevels({}, 4);
    std::unique_ptr<IGpioDevice> device = IGpioDevice::open();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(dynamic_cast<CFileGpioDevice*>(device.get()), nullptr);

    // Line 0x0102 lands at offset 258 (not 513): the file grows to hold it.
    EXPECT_EQ(device->writeRecord(makeGpioRecord(0x0102, 1)), 3);
    // The file holds one byte a line, so offset 258 needs 259 bytes. Offset 513 would be 0x0201,
    // the number with its bytes swapped.
    ASSERT_EQ(gpio.content().size(), 259U);
    EXPECT_EQ(gpio.content().at(258), 1);

    IGpioDevice::Record record = makeGpioRecord(0x0102, 0);
    // Success is 0 here, not a byte count as for a write. The level replaces byte 0, part of the
    // line number, so the record must be made anew before another read.
    EXPECT_EQ(device->readRecord(record), 0);
    EXPECT_EQ(record[0], 1);

    IGpioDevice::Record beyond = makeGpioRecord(0x0200, 0);
    EXPECT_EQ(device->readRecord(beyond), -1);
    EXPECT_EQ(beyond, makeGpioRecord(0x0200, 0));
}

TEST_F(GpioDeviceTest, OpenPicksTheDriverForADeviceNodeAndFailsWithoutANode)
{
    gpio.removeNode();
    EXPECT_EQ(IGpioDevice::open(), nullptr);

    if (!std::filesystem::exists("/dev/null")) {
        GTEST_SKIP() << "/dev/null is missing on this machine";
    }
    // /dev/null is a character device that accepts whatever is written, so the driver class can
    // run without GPIO hardware.
    gpio.linkNodeTo("/dev/null");
    std::unique_ptr<IGpioDevice> device = IGpioDevice::open();
    ASSERT_NE(device, nullptr);
    EXPECT_NE(dynamic_cast<CCharGpioDevice*>(device.get()), nullptr);
    EXPECT_EQ(device->writeRecord(makeGpioRecord(7, 1)), 3);
}

}  // namespace
