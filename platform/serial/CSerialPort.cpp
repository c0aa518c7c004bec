/*
 * Opens a serial device node, puts its line in raw mode and moves bytes through it. No state is
 * kept between calls: the caller owns the descriptor openNode returns, passes it to each later
 * call and ends with closeNode. Run configureRaw before reading, as openNode leaves the descriptor
 * blocking.
 */
#include "platform/serial/CSerialPort.h"

#include "platform/CPlatformPaths.h"
#include "platform/fd/UniqueFd.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

int CSerialPort::openNode(std::string_view devicePath)
{
    if (devicePath.empty()) {
        errno = ENOENT;
        return -1;
    }
    const std::string path = CPlatformPaths::sysPath(devicePath);
    // Opened without blocking so that a line whose carrier is down cannot hang
    // the start; the line is switched back to blocking at once, so reads and
    // writes behave as on any terminal (configureRaw makes reads return at once).
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        return -1;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
        // The reset closes the descriptor, which may change errno, so the fcntl error is kept
        // across it.
        const int error = errno;
        fd.reset();
        errno = error;
        return -1;
    }
    return fd.release();
}

bool CSerialPort::configureRaw(int fd, uint32_t speedCode)
{
    termios options{};
    if (::tcgetattr(fd, &options) != 0) {
        return false;
    }
    if (::cfsetispeed(&options, static_cast<speed_t>(speedCode)) != 0 ||
        ::cfsetospeed(&options, static_cast<speed_t>(speedCode)) != 0) {
        return false;
    }
    options.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CSTOPB | CSIZE);
    // CSIZE is a field of several bits, so it had to be cleared before CS8 is set.
    options.c_cflag |= CS8 | CREAD | CLOCAL;
    options.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ISIG);
    options.c_iflag &= ~static_cast<tcflag_t>(BRKINT | INPCK | ISTRIP | ICRNL | IXON);
    options.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // Non-canonical reads with both values 0 do not wait: read gives 0 when nothing has arrived.
    options.c_cc[VMIN] = 0;
    options.c_cc[VTIME] = 0;

    ::tcflush(fd, TCIFLUSH);
    if (::tcsetattr(fd, TCSAFLUSH, &options) != 0) {
        return false;
    }
    ::tcflush(fd, TCOFLUSH);
    return true;
}

long CSerialPort::readSome(int fd, uint8_t* into, std::size_t room)
{
    ssize_t n;
    do {
        n = ::read(fd, into, room);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long CSerialPort::writeOnce(int fd, const uint8_t* data, std::size_t length)
{
    ssize_t n;
    do {
        // Only an interrupted call that wrote nothing is repeated; a short count goes back to the
        // caller, because a second write for the rest could let another thread's bytes in between.
        n = ::write(fd, data, length);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

void CSerialPort::closeNode(int fd)
{
    if (fd >= 0) {
        ::close(fd);
    }
}
