#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// The system-on-chip's GPIO character device as CGpioOpt talks to it: one
// 3-byte record per transfer.
//   0-1  GPIO number, u16 little-endian (after a successful read byte 0 holds the level)
//   2    level to set on write; 0 on read
// The driver sets a line on a write and, on a read, answers 0 with the level
// left in byte 0.
class IGpioDevice {
public:
    static constexpr std::size_t kRecordSize = 3;
    using Record = std::array<std::uint8_t, kRecordSize>;

    virtual ~IGpioDevice() = default;

    // Like write(2) and read(2) of one record: the driver's return value, -1 on failure.
    virtual long writeRecord(const Record& record) = 0;
    virtual long readRecord(Record& record) = 0;

    // The node /dev/universalGpio (under VORA_SYS_ROOT), opened for reading and
    // writing. A regular file there stands in for the driver (CFileGpioDevice).
    // nullptr when it cannot be opened.
    static std::unique_ptr<IGpioDevice> open();
    // True when the node open() opens is not there at all, as on a machine without the driver.
    static bool absent();
    // The same for another node of the same driver, such as /dev/gpio_ctrl_power
    // (an absolute device path, put under VORA_SYS_ROOT here).
    static std::unique_ptr<IGpioDevice> openNode(std::string_view devicePath);
};

inline IGpioDevice::Record makeGpioRecord(int gpio, std::uint8_t level)
{
    const auto number = static_cast<std::uint16_t>(gpio);
    return {static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8), level};
}

inline std::uint16_t gpioRecordNumber(const IGpioDevice::Record& record)
{
    return static_cast<std::uint16_t>(record[0] | (record[1] << 8));
}
