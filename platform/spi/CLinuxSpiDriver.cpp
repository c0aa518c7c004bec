/*
 * Turns each SPI operation into system calls on a device node: ioctl for the settings, chip select
 * and transfers, fcntl for the interrupt signal. No state is kept, so the caller holds the
 * descriptor, and apart from closeNode and armInterruptSignal the methods hand back the system
 * call's own result.
 */
#include "platform/spi/CLinuxSpiDriver.h"

#include "platform/CPlatformPaths.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// The board's SPI driver drives the chip select itself on this request.
constexpr unsigned long kChipSelectRequest = _IOW('k', 6, std::uint8_t);
}  // namespace

int CLinuxSpiDriver::openNode(const std::string& devicePath)
{
    const std::string path = CPlatformPaths::sysPath(devicePath);
    return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

void CLinuxSpiDriver::closeNode(int fd)
{
    if (fd >= 0) {
        ::close(fd);
    }
}

int CLinuxSpiDriver::writeMode(int fd, std::uint32_t mode)
{
    // The request wants a pointer to 32 bits, which the by-value parameter supplies for the length
    // of the call.
    return ::ioctl(fd, SPI_IOC_WR_MODE32, &mode);
}

int CLinuxSpiDriver::readMode(int fd, std::uint32_t& mode)
{
    return ::ioctl(fd, SPI_IOC_RD_MODE32, &mode);
}

int CLinuxSpiDriver::writeBitsPerWord(int fd, std::uint8_t bits)
{
    return ::ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits);
}

int CLinuxSpiDriver::readBitsPerWord(int fd, std::uint8_t& bits)
{
    return ::ioctl(fd, SPI_IOC_RD_BITS_PER_WORD, &bits);
}

int CLinuxSpiDriver::writeMaxSpeed(int fd, std::uint32_t hz)
{
    return ::ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &hz);
}

int CLinuxSpiDriver::readMaxSpeed(int fd, std::uint32_t& hz)
{
    return ::ioctl(fd, SPI_IOC_RD_MAX_SPEED_HZ, &hz);
}

int CLinuxSpiDriver::setChipSelect(int fd, std::uint8_t level)
{
    return ::ioctl(fd, kChipSelectRequest, &level);
}

int CLinuxSpiDriver::transfer(int fd, const SSpiTransfer& record)
{
    // Zeroed so that the fields not set below reach the kernel as 0.
    spi_ioc_transfer message{};
    // The kernel structure holds addresses as 64-bit integers, whatever the pointer size of the
    // process.
    message.tx_buf = reinterpret_cast<std::uintptr_t>(record.tx);
    message.rx_buf = reinterpret_cast<std::uintptr_t>(record.rx);
    message.len = record.length;
    message.speed_hz = record.speedHz;
    message.bits_per_word = record.bitsPerWord;
    message.cs_change = record.csChange ? 1 : 0;
    message.delay_usecs = record.delayUsecs;
    return ::ioctl(fd, SPI_IOC_MESSAGE(1), &message);
}

bool CLinuxSpiDriver::armInterruptSignal(int fd)
{
    // The owner is set before O_ASYNC, so that a signal has a receiver from the moment
    // notification is on.
    if (::fcntl(fd, F_SETOWN, ::getpid()) < 0) {
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // F_SETFL replaces the status flags as a set, so O_ASYNC is added to those just read.
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_ASYNC) == 0;
}
