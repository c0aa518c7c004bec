// Arbitrary bytes arriving on a serial line in arbitrary pieces and at
// arbitrary moments: fed through a pipe into a line's receive buffer, which
// cuts them into frames. Checks what every frame must satisfy and that the
// receive log never shows the payload of account and login frames.
#include "core/interface/SFrameWrapper.h"
#include "core/usart/CUsartBuff.h"
#include "core/usart/CUsartFrameCutter.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe()
    {
        // A read with nothing waiting fails at once, as on a line that has fallen silent.
        if (::pipe2(fds, O_NONBLOCK) != 0) {
            std::abort();
        }
    }
    ~Pipe()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

uint16_t u16le(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

void checkFrame(const SFrameWrapper& frame, int fd)
{
    const std::size_t size = frame.bufferSize;
    if (size < CUsartFrameCutter::kMinFrameLength || size > CUsartFrameCutter::kMaxFrameLength ||
        u16le(frame.data.get() + 3) != size || frame.interface.handle != fd ||
        frame.channelType != FrameChannelType_HTA_RS232) {
        __builtin_trap();
    }
    const uint16_t command = u16le(frame.data.get());
    if (command != 0x0013 && command != 0x0014) {
        return;
    }
    // Everything behind the header must be hidden in the receive log.
    const std::size_t header = (size >= 48 && (frame.data[9] & 0x01)) ? 48 : 16;
    const std::string text = CUsartFrameCutter::describeReceived(frame.data.get(), size, 0);
    if (text.size() != size * 3) {
        __builtin_trap();
    }
    for (std::size_t i = header; i < size; ++i) {
        if (text.compare(i * 3, 3, "** ") != 0) {
            __builtin_trap();
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = [] {
        spdlog::set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;

    static Pipe pipe;
    static auto buffer = std::make_unique<CUsartBuff>();
    buffer->clear();
    auto now = CUsartBuff::Clock::time_point{} + std::chrono::hours(1);
    const int fd = pipe.fds[0];
    const auto sink = [fd](const std::shared_ptr<SFrameWrapper>& frame) { checkFrame(*frame, fd); };

    // Records of one control byte and a piece of up to 505 bytes: bits 0-5 give
    // the piece length in steps of 8, bit 6 lets the line fall silent long
    // enough for a partial frame to go stale.
    std::size_t at = 0;
    while (at < size) {
        const uint8_t control = data[at++];
        const std::size_t piece = std::min<std::size_t>(size - at, (control & 0x3F) * 8u + 1u);
        if (piece > 0 && ::write(pipe.fds[1], data + at, piece) != static_cast<ssize_t>(piece)) {
            std::abort();
        }
        at += piece;
        now += (control & 0x40) ? std::chrono::milliseconds(200) : std::chrono::milliseconds(1);

        const bool waiting = buffer->receiveFrom(fd, FrameChannelType_HTA_RS232, now, sink);
        // Unparsed bytes always sit at the start of the buffer, and what waits can never be a whole frame.
        if (buffer->parsePosition() != 0 || buffer->held() >= CUsartFrameCutter::kMaxFrameLength) {
            __builtin_trap();
        }
        const auto step = CUsartFrameCutter::next(buffer->data(), buffer->held());
        if (step.action != CUsartFrameCutter::EAction::Wait || (!waiting && buffer->held() != 0)) {
            __builtin_trap();
        }
    }
    return 0;
}
