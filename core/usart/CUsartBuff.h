#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct SFrameWrapper;
enum EFrameChannelType : int32_t;

// Receive buffer of one serial line: the bytes read so far that do not yet
// form a whole frame, and the time of the line's last read. Each line keeps
// its own time, so a line that talks often never keeps the stale partial frame
// of a quiet line alive.
class CUsartBuff {
public:
    using Clock = std::chrono::steady_clock;
    using FrameSink = std::function<void(const std::shared_ptr<SFrameWrapper>&)>;

    static constexpr std::size_t kCapacity = 32768;
    // Bytes of an unfinished frame are thrown away when the line's next read
    // comes this long (or longer) after its previous one.
    static constexpr std::chrono::nanoseconds kStaleAfter{101'000'000};

    // Reads what the line `fd` has and hands every complete frame, in order, to
    // `sink` as a wrapper on `channel` whose interface names `fd`. `now` is the
    // time of this read. Returns false when a frame left the buffer empty or the
    // buffer was thrown away (impossible length), true while bytes wait for more.
    bool receiveFrom(int fd, EFrameChannelType channel, Clock::time_point now, const FrameSink& sink);

    // Throws away everything buffered.
    void clear();

    const uint8_t* data() const { return m_data; }
    std::size_t parsePosition() const { return m_parsePos; }
    std::size_t writePosition() const { return m_writePos; }
    std::size_t held() const { return m_writePos - m_parsePos; }

private:
    uint8_t m_data[kCapacity] = {};
    std::size_t m_parsePos = 0;  // first byte not yet taken as a frame
    std::size_t m_writePos = 0;  // end of the bytes received so far
    Clock::time_point m_lastReceive{};
};
