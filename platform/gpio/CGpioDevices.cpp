/*
 * Opens a GPIO node and chooses, from what fstat says of it, whether records go to the driver
 * unchanged or become one-byte transfers in a regular file. Either device object takes over the
 * open descriptor.
 */
#include "platform/gpio/CGpioDevices.h"

#include "platform/CPlatformPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {
constexpr std::string_view kUniversalNode = "/dev/universalGpio";
}  // namespace

std::unique_ptr<IGpioDevice> IGpioDevice::open()
{
    return openNode(kUniversalNode);
}

bool IGpioDevice::absent()
{
    std::error_code ec;
    // A failed lookup sets ec and is not taken for absence; a missing node leaves it clear.
    return !std::filesystem::exists(CPlatformPaths::sysPath(kUniversalNode), ec) && !ec;
}

std::unique_ptr<IGpioDevice> IGpioDevice::openNode(std::string_view devicePath)
{
    const std::string path = CPlatformPaths::sysPath(devicePath);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) {
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) {
        return std::make_unique<CFileGpioDevice>(std::move(fd));
    }
    return std::make_unique<CCharGpioDevice>(std::move(fd));
}

long CCharGpioDevice::writeRecord(const Record& record)
{
    return static_cast<long>(::write(m_fd.get(), record.data(), record.size()));
}

long CCharGpioDevice::readRecord(Record& record)
{
    return static_cast<long>(::read(m_fd.get(), record.data(), record.size()));
}

long CFileGpioDevice::writeRecord(const Record& record)
{
    const std::uint8_t level = record[2];
    if (::pwrite(m_fd.get(), &level, 1, static_cast<off_t>(gpioRecordNumber(record))) != 1) {
        return -1;
    }
    return static_cast<long>(record.size());
}

long CFileGpioDevice::readRecord(Record& record)
{
    std::uint8_t level = 0;
    if (::pread(m_fd.get(), &level, 1, static_cast<off_t>(gpioRecordNumber(record))) != 1) {
        // At the end of the file pread returns 0, which sets no errno, so one is supplied.
        errno = EIO;
        return -1;
    }
    // This overwrites the low byte of the GPIO number, so the record must be rebuilt before
    // another transfer.
    record[0] = level;
    return 0;
}
