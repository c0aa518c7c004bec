#pragma once

#include <cstdint>
#include <memory>
#include <string>

// One spidev transfer record: both buffers are `length` bytes long.
struct SSpiTransfer {
    const std::uint8_t* tx = nullptr;
    std::uint8_t* rx = nullptr;
    std::uint32_t length = 0;
    std::uint32_t speedHz = 0;
    std::uint8_t bitsPerWord = 0;
    bool csChange = false;
    std::uint16_t delayUsecs = 0;
};

// The kernel calls of the FPGA SPI link: the spidev node with its SPI_IOC_*
// requests, the board driver's own chip-select request, and the FPGA interrupt
// node that signals the process. Every call answers like the system call it
// stands for: a descriptor or -1 for the opens, the ioctl's result otherwise.
// Node paths are the device's own ("/dev/..."); the Linux driver puts them
// under VORA_SYS_ROOT.
class ISpiDriver {
public:
    virtual ~ISpiDriver() = default;

    // Opens a node read-write.
    virtual int openNode(const std::string& devicePath) = 0;
    virtual void closeNode(int fd) = 0;

    virtual int writeMode(int fd, std::uint32_t mode) = 0;
    virtual int readMode(int fd, std::uint32_t& mode) = 0;
    virtual int writeBitsPerWord(int fd, std::uint8_t bits) = 0;
    virtual int readBitsPerWord(int fd, std::uint8_t& bits) = 0;
    virtual int writeMaxSpeed(int fd, std::uint32_t hz) = 0;
    virtual int readMaxSpeed(int fd, std::uint32_t& hz) = 0;

    // The board driver's chip-select request: 1 asserts the line high, 0 low.
    virtual int setChipSelect(int fd, std::uint8_t level) = 0;

    // One full-duplex message of a single record; the byte count on success.
    virtual int transfer(int fd, const SSpiTransfer& record) = 0;

    // Makes this process the owner of the interrupt node and switches on
    // asynchronous notification, so the driver raises SIGIO on an interrupt.
    virtual bool armInterruptSignal(int fd) = 0;

    // The driver the SPI link is built on: the Linux one unless a test
    // installed another.
    static std::shared_ptr<ISpiDriver> current();

    // Test seam: links built from now on use `driver`; nullptr restores the
    // Linux driver. Returns the driver that was installed before.
    static std::shared_ptr<ISpiDriver> install(std::shared_ptr<ISpiDriver> driver);
};
