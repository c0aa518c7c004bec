/*
 * Declares the ISpiDriver that talks to real device nodes. It adds no data members, so one object
 * can serve several descriptors: the one openNode returns goes into each later call.
 */
#pragma once

#include "platform/spi/ISpiDriver.h"

// The spidev and interrupt nodes through open(2), ioctl(2) and fcntl(2).
class CLinuxSpiDriver : public ISpiDriver {
public:
    int openNode(const std::string& devicePath) override;
    void closeNode(int fd) override;

    int writeMode(int fd, std::uint32_t mode) override;
    int readMode(int fd, std::uint32_t& mode) override;
    int writeBitsPerWord(int fd, std::uint8_t bits) override;
    int readBitsPerWord(int fd, std::uint8_t& bits) override;
    int writeMaxSpeed(int fd, std::uint32_t hz) override;
    int readMaxSpeed(int fd, std::uint32_t& hz) override;

    int setChipSelect(int fd, std::uint8_t level) override;
    int transfer(int fd, const SSpiTransfer& record) override;
    // Takes the interrupt node's descriptor, not the spidev one.
    bool armInterruptSignal(int fd) override;
};
