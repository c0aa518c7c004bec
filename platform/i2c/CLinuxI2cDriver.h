#pragma once

#include "platform/i2c/II2cDriver.h"

// A bus node through open(2) and the i2c-dev I2C_RDWR ioctl.
class CLinuxI2cDriver : public II2cDriver {
public:
    int openNode(const std::string& devicePath) override;
    void closeNode(int fd) override;
    int transfer(int fd, std::span<SI2cMessage> messages) override;
};
