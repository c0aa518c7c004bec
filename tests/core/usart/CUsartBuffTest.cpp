// A serial line's receive buffer over a pseudo-terminal pair: the test writes
// on the far side and moves the clock by hand.
#include "core/usart/CUsartBuff.h"

#include "core/interface/SFrameWrapper.h"
#include "platform/serial/CSerialPort.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/platform/serial/PtyPair.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <numeric>
#include <thread>

namespace {
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using hostframe_test::frameBytes;

// A frame of `length` bytes whose length field says so; the other bytes count up from `seed`.
Bytes frameOf(std::size_t length, uint8_t seed = 1)
{
    Bytes bytes(length);
    std::iota(bytes.begin(), bytes.end(), seed);
    bytes[3] = uint8_t(length & 0xFF);
    bytes[4] = uint8_t(length >> 8);
    return bytes;
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to)
{
    return Bytes(bytes.begin() + long(from), bytes.begin() + long(to));
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One serial line: the program's side of a pty pair with its receive buffer.
class Line {
public:
    Line()
    {
        if (pty.valid()) {
            fd = CSerialPort::openNode(pty.slavePath());
            configured = fd >= 0 && CSerialPort::configureRaw(fd, B115200);
        }
    }
    ~Line() { CSerialPort::closeNode(fd); }

    // The far end sends `bytes`; once they are all readable the line reads them in one go at `at`.
    bool feed(const Bytes& bytes, CUsartBuff::Clock::time_point at)
    {
        EXPECT_TRUE(pty.send(bytes));
        EXPECT_TRUE(PtyPair::waitReadable(fd, bytes.size()));
        return buffer->receiveFrom(fd, FrameChannelType_HTA_RS232, at, sink);
    }

    Bytes held() const
    {
        return Bytes(buffer->data() + buffer->parsePosition(), buffer->data() + buffer->writePosition());
    }

    PtyPair pty;
    int fd = -1;
    bool configured = false;
    std::unique_ptr<CUsartBuff> buffer = std::make_unique<CUsartBuff>();
    std::vector<std::shared_ptr<SFrameWrapper>> frames;
    CUsartBuff::FrameSink sink = [this](const std::shared_ptr<SFrameWrapper>& frame) { frames.push_back(frame); };
};

class UsartBuffOverPty : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(line.configured) << "no pseudo-terminals on this machine"; }

    const CUsartBuff::Clock::time_point t0 = CUsartBuff::Clock::time_point{} + 1h;
    Line line;
};
}  // namespace

TEST_F(UsartBuffOverPty, FrameSplitAcrossReadsIsHandedOnWhole)
{
    const Bytes frame = frameOf(32);
    EXPECT_TRUE(line.feed(slice(frame, 0, 10), t0));
    EXPECT_TRUE(line.frames.empty());
    EXPECT_FALSE(line.feed(slice(frame, 10, 32), t0 + 30ms));

    ASSERT_EQ(line.frames.size(), 1u);
    const auto& got = *line.frames[0];
    EXPECT_EQ(frameBytes(got), frame);
    EXPECT_EQ(got.channelType, FrameChannelType_HTA_RS232);
    EXPECT_EQ(got.interface.handle, line.fd);
    EXPECT_EQ(got.interface.bev, nullptr);
    EXPECT_EQ(got.interface.source, 0);
    EXPECT_EQ(Bytes(std::begin(got.interface.peerAddress), std::end(got.interface.peerAddress)), Bytes(16, 0));
    EXPECT_EQ(line.buffer->writePosition(), 0u);
}

TEST_F(UsartBuffOverPty, SeveralFramesInOneReadComeOutInOrder)
{
    const Bytes first = frameOf(32, 1);
    const Bytes second = frameOf(16, 100);
    const Bytes third = frameOf(20, 200);

    // Two whole frames and the first 8 bytes of a third: those wait at the start of the buffer.
    EXPECT_TRUE(line.feed(concat(concat(first, second), slice(third, 0, 8)), t0));
    ASSERT_EQ(line.frames.size(), 2u);
    EXPECT_EQ(frameBytes(*line.frames[0]), first);
    EXPECT_EQ(frameBytes(*line.frames[1]), second);
    EXPECT_EQ(line.buffer->parsePosition(), 0u);
    EXPECT_EQ(line.held(), slice(third, 0, 8));

    EXPECT_FALSE(line.feed(slice(third, 8, 20), t0 + 10ms));
    ASSERT_EQ(line.frames.size(), 3u);
    EXPECT_EQ(frameBytes(*line.frames[2]), third);
}

TEST_F(UsartBuffOverPty, LongestFrameArrivesOverManyReads)
{
    const Bytes frame = frameOf(16384);
    // More than the terminal holds: the far end's write completes only while the line reads.
    bool sent = false;
    std::thread farEnd([&] { sent = line.pty.send(frame); });
    // The terminal hands the bytes over in pieces; all reads come at the same moment.
    for (int reads = 0; line.frames.empty() && reads < 1000 && PtyPair::waitReadable(line.fd, 1); ++reads) {
        line.buffer->receiveFrom(line.fd, FrameChannelType_HTA_RS232, t0, line.sink);
    }
    farEnd.join();
    EXPECT_TRUE(sent);
    ASSERT_EQ(line.frames.size(), 1u);
    EXPECT_EQ(frameBytes(*line.frames[0]), frame);
}

TEST_F(UsartBuffOverPty, ImpossibleLengthThrowsTheBufferAway)
{
    for (const uint16_t length : {0, 15, 16385, 65535}) {
        SCOPED_TRACE(length);
        line.frames.clear();
        Bytes bad = frameOf(24);
        bad[3] = uint8_t(length & 0xFF);
        bad[4] = uint8_t(length >> 8);
        // A good frame behind the bad one goes down with it.
        EXPECT_FALSE(line.feed(concat(bad, frameOf(16)), t0));
        EXPECT_TRUE(line.frames.empty());
        EXPECT_EQ(line.buffer->writePosition(), 0u);

        // Reception starts again with the next bytes.
        EXPECT_FALSE(line.feed(frameOf(16, 7), t0 + 1ms));
        ASSERT_EQ(line.frames.size(), 1u);
        EXPECT_EQ(frameBytes(*line.frames[0]), frameOf(16, 7));
    }
}

TEST_F(UsartBuffOverPty, StalePartialFrameIsDroppedAfterTheTimeOut)
{
    struct Case {
        std::chrono::nanoseconds gap;
        bool dropped;
    };
    const Case cases[] = {{30ms, false}, {100'999'999ns, false}, {101ms, true}, {150ms, true}};
    auto now = t0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap.count());
        line.frames.clear();
        // The tail of the frame declares 32 bytes again at its offsets 3-4.
        Bytes frame = frameOf(32);
        frame[10 + 3] = 32;
        frame[10 + 4] = 0;
        EXPECT_TRUE(line.feed(slice(frame, 0, 10), now));
        now += c.gap;
        const bool waiting = line.feed(slice(frame, 10, 32), now);
        if (c.dropped) {
            // The first 10 bytes are gone; the 22 are the start of a new frame.
            EXPECT_TRUE(waiting);
            EXPECT_TRUE(line.frames.empty());
            EXPECT_EQ(line.held(), slice(frame, 10, 32));
            line.buffer->clear();
        } else {
            EXPECT_FALSE(waiting);
            ASSERT_EQ(line.frames.size(), 1u);
            EXPECT_EQ(frameBytes(*line.frames[0]), frame);
        }
        now += 1s;
    }
}

TEST_F(UsartBuffOverPty, EachLineTimesOutOnItsOwnReads)
{
    Line chatty;
    ASSERT_TRUE(chatty.configured);
    const Bytes frame = frameOf(32);

    EXPECT_TRUE(line.feed(slice(frame, 0, 10), t0));
    // Another line keeps receiving every 50 ms ...
    for (const auto at : {t0 + 50ms, t0 + 100ms, t0 + 150ms}) {
        EXPECT_FALSE(chatty.feed(frameOf(16), at));
    }
    EXPECT_EQ(chatty.frames.size(), 3u);
    // ... which does not keep this line's partial frame alive: its own last read is 150 ms old.
    line.feed(slice(frame, 10, 32), t0 + 150ms);
    EXPECT_TRUE(line.frames.empty());
    EXPECT_EQ(line.held(), slice(frame, 10, 32));
}

TEST_F(UsartBuffOverPty, ReceiveLogShowsOnlyTheHeaderOfALoginFrame)
{
    hostframe_test::SHostFrame login;
    login.cmd = 0x0014;
    login.payload = Bytes(32, 0xAC);                      // the account
    login.payload.insert(login.payload.end(), 16, 0xBD);  // the password
    const Bytes bytes = login.bytes();

    hostframe_test::LogCapture log;
    EXPECT_TRUE(line.feed(slice(bytes, 0, 20), t0));
    EXPECT_FALSE(line.feed(slice(bytes, 20, bytes.size()), t0 + 5ms));
    ASSERT_EQ(line.frames.size(), 1u);
    EXPECT_EQ(frameBytes(*line.frames[0]), bytes);  // the frame itself is untouched

    EXPECT_EQ(log.count(spdlog::level::info, "UartCmdParsing: rcv data len 20"), 1u);
    EXPECT_EQ(log.count(spdlog::level::info, "UartCmdParsing: rcv data len 44"), 1u);
    EXPECT_EQ(
        log.count(spdlog::level::info, "uart recv : 14 00 00 40 00 00 00 ff ff 00 00 00 00 00 00 00 ** ** ** ** "), 1u);
    EXPECT_EQ(log.count("uart recv : ** "), 1u);
    EXPECT_EQ(log.count("ac"), 0u);
    EXPECT_EQ(log.count("bd"), 0u);
}
