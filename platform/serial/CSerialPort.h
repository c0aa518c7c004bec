#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The serial device nodes of the main board, through termios. Device paths are
// given as the kernel names them ("/dev/ttyS4") and placed under VORA_SYS_ROOT,
// so a test can point a line at a pseudo-terminal.
class CSerialPort {
public:
    // Opens the node for reading and writing, never as our controlling terminal.
    // The descriptor is blocking. -1 on failure (errno tells why).
    static int openNode(std::string_view devicePath);

    // Raw 8N1 line at `speedCode` (a termios speed code such as B115200): no
    // parity, modem control lines ignored, no line editing, echo, signals,
    // character translation or software flow control; a read returns at once
    // with what has arrived. Pending input and output are thrown away.
    // false when the attributes cannot be read or applied (errno tells why).
    static bool configureRaw(int fd, uint32_t speedCode);

    // One read(2) of at most `room` bytes: the count, 0 when nothing waits, -1 on failure.
    static long readSome(int fd, uint8_t* into, std::size_t room);

    // One write(2) of the whole block, so that frames from several threads never
    // interleave: the count written, -1 on failure.
    static long writeOnce(int fd, const uint8_t* data, std::size_t length);

    static void closeNode(int fd);
};
