#pragma once

#include "platform/fd/UniqueFd.h"
#include "platform/gpio/IGpioDevice.h"

// The GPIO driver itself: records go to the device with write(2) and read(2).
class CCharGpioDevice : public IGpioDevice {
public:
    explicit CCharGpioDevice(UniqueFd fd) : m_fd(std::move(fd)) {}

    long writeRecord(const Record& record) override;
    long readRecord(Record& record) override;

private:
    UniqueFd m_fd;
};

// Stand-in for the driver on machines without it: the file holds one byte per
// GPIO line, the level of line n at offset n. It answers like the driver: a
// write stores the level (growing the file as needed), a read answers 0 with
// the level in byte 0, and reading a line beyond the end of the file fails.
class CFileGpioDevice : public IGpioDevice {
public:
    explicit CFileGpioDevice(UniqueFd fd) : m_fd(std::move(fd)) {}

    long writeRecord(const Record& record) override;
    long readRecord(Record& record) override;

private:
    UniqueFd m_fd;
};
