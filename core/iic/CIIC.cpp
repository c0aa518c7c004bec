#include "core/iic/CIIC.h"

#include "platform/i2c/II2cDriver.h"

#include <spdlog/spdlog.h>

#include <array>
#include <cstdio>
#include <limits>

namespace {
uint16_t sevenBitAddress(uint8_t devAddr)
{
    return static_cast<uint16_t>((devAddr >> 1) & 0x7F);
}

// A message length the i2c-dev record can carry; anything else would make the
// kernel read or write past the caller's buffer.
bool validLength(const uint8_t* data, int len)
{
    return data != nullptr && len >= 0 && len <= std::numeric_limits<uint16_t>::max();
}
}  // namespace

CIICBase::CIICBase(const std::string& path) : m_path(path), m_driver(II2cDriver::current())
{
    m_fd = m_driver->openNode(m_path);
    if (m_fd < 0) {
        spdlog::info("can't open {}", m_path);
    }
}

CIICBase::~CIICBase()
{
    m_driver->closeNode(m_fd);
}

int CIICBase::ReadByte(uint8_t devAddr, uint8_t regAddr, uint8_t* data, int len)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0) {
        // The constructor said so; a bus the machine lacks stays lacking,
        // and the periodic readers would repeat it every second.
        return -1;
    }
    if (!validLength(data, len)) {
        spdlog::error("i2c read of {} bytes refused on {}", len, m_path);
        return -1;
    }
    uint8_t reg = regAddr;
    std::array<SI2cMessage, 2> messages{};
    messages[0].address = sevenBitAddress(devAddr);
    messages[0].flags = 0;
    messages[0].length = 1;
    messages[0].buffer = &reg;
    // The devices on these buses take the read without a repeated start.
    messages[1].address = sevenBitAddress(devAddr);
    messages[1].flags = SI2cMessage::kRead | SI2cMessage::kNoStart;
    messages[1].length = static_cast<uint16_t>(len);
    messages[1].buffer = data;
    if (m_driver->transfer(m_fd, messages) < 0) {
        std::printf("ioctl(I2C_RDWR) in i2c_read devAddr %d regAddr %d", devAddr, regAddr);
        std::fflush(stdout);
        return -1;
    }
    return 0;
}

int CIICBase::WriteByte(uint8_t devAddr, uint8_t* data, int len)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0) {
        return -1;
    }
    if (!validLength(data, len)) {
        spdlog::error("i2c write of {} bytes refused on {}", len, m_path);
        return -1;
    }
    std::array<SI2cMessage, 1> messages{};
    messages[0].address = sevenBitAddress(devAddr);
    messages[0].flags = 0;
    messages[0].length = static_cast<uint16_t>(len);
    messages[0].buffer = data;
    if (m_driver->transfer(m_fd, messages) < 0) {
        std::printf("ioctl(I2C_RDWR) in i2c_write %d \r\n", devAddr);
        std::fflush(stdout);
        return -1;
    }
    return 0;
}

CIIC::CIIC() : CIICBase("/dev/i2c-2") {}

CIIC7::CIIC7() : CIICBase("/dev/i2c-7") {}
