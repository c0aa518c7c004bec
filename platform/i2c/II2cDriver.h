#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// One message of a combined I2C transfer, as i2c-dev takes it: a 7-bit address,
// the message flags and the buffer the bytes come from or go to.
struct SI2cMessage {
    static constexpr std::uint16_t kRead = 0x0001;     // the device sends
    static constexpr std::uint16_t kNoStart = 0x4000;  // no (repeated) start before this message

    std::uint16_t address = 0;
    std::uint16_t flags = 0;
    std::uint16_t length = 0;
    std::uint8_t* buffer = nullptr;
};

// The i2c-dev calls of one bus node. Every call answers like the system call it
// stands for: a descriptor or -1 for the open, the ioctl's result for a
// transfer. Node paths are the device's own ("/dev/i2c-N"); the Linux driver
// puts them under VORA_SYS_ROOT.
class II2cDriver {
public:
    virtual ~II2cDriver() = default;

    // Opens a bus node read-write.
    virtual int openNode(const std::string& devicePath) = 0;
    virtual void closeNode(int fd) = 0;

    // One combined transfer (I2C_RDWR) of all `messages`, in order.
    virtual int transfer(int fd, std::span<SI2cMessage> messages) = 0;

    // The driver the I2C buses are built on: the Linux one unless a test
    // installed another.
    static std::shared_ptr<II2cDriver> current();

    // Test seam: buses built from now on use `driver`; nullptr restores the
    // Linux driver. Returns the driver that was installed before.
    static std::shared_ptr<II2cDriver> install(std::shared_ptr<II2cDriver> driver);
};
