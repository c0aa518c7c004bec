#include "platform/serial/CSerialPort.h"

#include "support/ScopedSysRoot.h"
#include "tests/platform/serial/PtyPair.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <fstream>

namespace {
class SerialPortOverPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.valid()) << "no pseudo-terminals on this machine";
        pty.linkAs(sysRoot.path(), "/dev/ttyS4");
    }
    void TearDown() override { CSerialPort::closeNode(fd); }

    ScopedSysRoot sysRoot;
    PtyPair pty;
    int fd = -1;
};
}  // namespace

TEST_F(SerialPortOverPty, ConfiguresARawBlockingLine)
{
    fd = CSerialPort::openNode("/dev/ttyS4");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ASSERT_TRUE(CSerialPort::configureRaw(fd, B115200));

    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(::cfgetispeed(&t), speed_t(B115200));
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CSTOPB), 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (BRKINT | INPCK | ISTRIP | ICRNL | IXON), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(SerialPortOverPty, PassesEveryByteUnchangedBothWays)
{
    fd = CSerialPort::openNode("/dev/ttyS4");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(CSerialPort::configureRaw(fd, B115200));

    uint8_t buffer[64];
    // Nothing waits: the read comes back at once although the descriptor blocks.
    EXPECT_EQ(CSerialPort::readSome(fd, buffer, sizeof(buffer)), 0);

    // Carriage return, XON/XOFF, interrupt and end-of-file characters would be
    // eaten or translated by a cooked terminal.
    const std::vector<uint8_t> special = {0x0d, 0x0a, 0x11, 0x13, 0x03, 0x04, 0x1a, 0x7f, 0x00, 0xff};
    ASSERT_TRUE(pty.send(special));
    ASSERT_TRUE(PtyPair::waitReadable(fd, special.size()));
    const long n = CSerialPort::readSome(fd, buffer, sizeof(buffer));
    ASSERT_EQ(n, static_cast<long>(special.size()));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + n), special);

    EXPECT_EQ(CSerialPort::writeOnce(fd, special.data(), special.size()), static_cast<long>(special.size()));
    EXPECT_EQ(pty.receive(special.size()), special);
}

TEST_F(SerialPortOverPty, RefusesWhatIsNoUsableLine)
{
    EXPECT_EQ(CSerialPort::openNode("/dev/ttyS9"), -1);  // no such node under the root
    EXPECT_EQ(CSerialPort::openNode(""), -1);

    fd = CSerialPort::openNode("/dev/ttyS4");
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(CSerialPort::configureRaw(fd, 0x7fff));  // not a speed code

    const auto plain = sysRoot.path() / "dev" / "plain";
    std::ofstream(plain) << "x";
    const int fileFd = CSerialPort::openNode("/dev/plain");
    ASSERT_GE(fileFd, 0);
    EXPECT_FALSE(CSerialPort::configureRaw(fileFd, B115200));  // not a terminal
    CSerialPort::closeNode(fileFd);
}
