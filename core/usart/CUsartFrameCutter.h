#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Framing of the bytes received on a serial line. A line carries host frames
// back to back with no start byte and no checksum at this level: the 16-bit
// little-endian total length in bytes 3-4 alone delimits them. Pure, so the
// rules can be tested and fuzzed without a line.
class CUsartFrameCutter {
public:
    enum class EAction {
        Frame,    // the first `length` bytes are one frame
        DropAll,  // the declared length is impossible: throw away everything buffered
        Wait,     // not enough bytes yet
    };
    struct SStep {
        EAction action;
        std::size_t length;
    };

    static constexpr std::size_t kMinFrameLength = 16;
    static constexpr std::size_t kMaxFrameLength = 16384;

    // The next step for the bytes at the start of a line's buffer.
    static SStep next(const uint8_t* data, std::size_t size);

    // The received bytes `data[from, size)` as the receive log shows them: two
    // lower-case hexadecimal digits and a space per byte. `data[0, size)` is the
    // whole buffer, starting at a frame boundary, so that frames can be found.
    // The payload of the account and login commands (0x0013, 0x0014) carries the
    // account and the password: each of its bytes shows as "** ", only the
    // header stays readable.
    static std::string describeReceived(const uint8_t* data, std::size_t size, std::size_t from);
};
