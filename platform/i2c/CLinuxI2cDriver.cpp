/*
 * Carries a combined I2C transfer to the kernel: a node is opened to a descriptor, the portable
 * messages are rewritten as i2c_msg records, and one I2C_RDWR ioctl hands them over together.
 */
#include "platform/i2c/CLinuxI2cDriver.h"

#include "platform/CPlatformPaths.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

// Flags are copied to the kernel unchanged, so these bits must equal its own.
static_assert(SI2cMessage::kRead == I2C_M_RD);
static_assert(SI2cMessage::kNoStart == I2C_M_NOSTART);

int CLinuxI2cDriver::openNode(const std::string& devicePath)
{
    const std::string path = CPlatformPaths::sysPath(devicePath);
    return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

void CLinuxI2cDriver::closeNode(int fd)
{
    if (fd >= 0) {
        ::close(fd);
    }
}

int CLinuxI2cDriver::transfer(int fd, std::span<SI2cMessage> messages)
{
    std::vector<i2c_msg> kernelMessages(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        kernelMessages[i].addr = messages[i].address;
        kernelMessages[i].flags = messages[i].flags;
        kernelMessages[i].len = messages[i].length;
        kernelMessages[i].buf = messages[i].buffer;
    }
    // The request only points at the vector, which must outlive the ioctl; bytes read land
    // directly in each message's own buffer.
    i2c_rdwr_ioctl_data request{};
    request.msgs = kernelMessages.data();
    request.nmsgs = static_cast<__u32>(kernelMessages.size());
    return ::ioctl(fd, I2C_RDWR, &request);
}
