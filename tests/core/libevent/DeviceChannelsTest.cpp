// The event loop's device channels: send routing by channel, the FPGA link
// header, the raw link's accept rules, the serial, SPI and I2C senders and the
// read events, over the loopback FPGA link and a fake of the device links.
#include "core/libevent/CLibevent.h"
#include "core/libevent/IDeviceLinks.h"
#include "core/udp/UdpTestPeer.h"
#include "runtime/message/CMesssgBase.h"
#include "support/LogTap.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <event2/event.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstring>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Two six-byte link addresses followed by the bytes 0A 00. kFromFpga holds the same two addresses
// the other way round, so a frame's direction can be read from its first byte, 0x30 or 0x40.
const Bytes kToFpga = {0x30, 0x22, 0x33, 0x44, 0x55, 0x66, 0x40, 0x22, 0x33, 0x44, 0x55, 0x66, 0x0A, 0x00};
const Bytes kFromFpga = {0x40, 0x22, 0x33, 0x44, 0x55, 0x66, 0x30, 0x22, 0x33, 0x44, 0x55, 0x66, 0x0A, 0x00};

// Pads the 14 bytes with zeros to the full 32-byte link header; whatever the frame carries starts
// at byte 32.
Bytes header(const Bytes& first14)
{
    Bytes bytes(first14);
    bytes.resize(32, 0);
    return bytes;
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes bytesOf(const SFrameWrapper& frame)
{
    return Bytes(frame.data.get(), frame.data.get() + frame.bufferSize);
}

// Stands in for the device links by recording what the loop asks of it. The recorded vectors are
// guarded by one mutex because a relay can run on another thread, so tests must hold that mutex,
// or go through waitFor, to read them. The answer, the flags and the descriptors are read without
// it and have to be set before the event that uses them is triggered.
class FakeDeviceLinks : public IDeviceLinks {
public:
    struct Write {
        int fd;
        Bytes bytes;
    };

    int uartFd(int index) override
    {
        // An index that was never registered gives -1 rather than a new map entry.
        auto it = fds.find(index);
        return it == fds.end() ? -1 : it->second;
    }
    bool uartCmdParsing(int index) override
    {
        // Takes the waiting bytes out of the socket. If they stayed there, the line would remain
        // readable and one written byte could be recorded as several parses.
        uint8_t drain[64];
        [[maybe_unused]] const ssize_t n = read(uartFd(index), drain, sizeof(drain));
        record([&] { parsed.push_back(index); });
        return true;
    }
    void uartWrite(int fd, uint8_t* data, uint16_t length) override
    {
        record([&] { uartWrites.push_back({fd, Bytes(data, data + length)}); });
    }
    int gpioSet(int gpio, bool value) override
    {
        record([&] { gpios.emplace_back(gpio, value); });
        return 1;
    }
    void spiWrite(uint8_t* data, uint16_t length) override
    {
        record([&] { spiWrites.emplace_back(data, data + length); });
    }
    bool spiReadAnswer(SFrameWrapper& wrapper) override
    {
        // With no answer prepared, the wrapper is left as it was and false reports that there was
        // nothing to read.
        if (spiAnswer.empty()) {
            return false;
        }
        wrapper.setData(spiAnswer.data(), spiAnswer.size());
        wrapper.channelType = FrameChannelType_FTA_SPI;
        return true;
    }
    int iic7Write(uint8_t deviceAddress, uint8_t* data, int length) override
    {
        // Reuses Write for the bus: its fd member holds the device address here, not a descriptor.
        record([&] { iicWrites.push_back({deviceAddress, Bytes(data, data + length)}); });
        return length;
    }
    void restartBoardTimeOut(int ms) override
    {
        record([&] { timeOuts.push_back(ms); });
    }
    void relay(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        // The wait comes before record() because both take the same mutex. Its result is ignored,
        // so a relay whose input never comes is still recorded, five seconds late.
        if (relayAfterInput) {
            waitFor([&] { return !inputs.empty(); });
        }
        // The pointer and a copy of the bytes are stored in one locked step. The copy keeps what
        // the relay saw even if the shared frame is changed afterwards.
        record([&] {
            relayed.push_back(frame);
            relayedBytes.push_back(bytesOf(*frame));
        });
    }
    void input(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        if (rewriteInput && frame->bufferSize != 0) {
            // As the 0xee handler does with the port index.
            frame->data[0] = uint8_t(~frame->data[0]);
        }
        // Recorded only after the rewrite, so a relay waiting for this entry cannot wake before
        // the frame's first byte has changed.
        record([&] { inputs.push_back(frame); });
    }
    bool hasDebugPeers() override { return debugPeers; }
    void debugMirror(const uint8_t* data, int length) override
    {
        record([&] { mirrored.emplace_back(data, data + length); });
    }

    // The predicate runs with the mutex held, so it must not lock it again, and the caller must
    // not hold it either. On timeout the result is whatever the predicate gives at that moment.
    template <typename Predicate>
    bool waitFor(Predicate predicate, std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, timeout, predicate);
    }

    // Line index to the descriptor given to the service. SetUp fills it and TearDown closes each
    // entry together with its peer.
    std::map<int, int> fds;
    Bytes spiAnswer;
    bool debugPeers = false;
    bool relayAfterInput = false;
    bool rewriteInput = false;

    std::mutex mutex;
    std::condition_variable condition;
    std::vector<int> parsed;
    std::vector<Write> uartWrites;
    std::vector<std::pair<int, bool>> gpios;
    std::vector<Bytes> spiWrites;
    std::vector<Write> iicWrites;
    std::vector<int> timeOuts;
    std::vector<std::shared_ptr<SFrameWrapper>> relayed;
    std::vector<Bytes> relayedBytes;  // as the relay read them
    std::vector<std::shared_ptr<SFrameWrapper>> inputs;
    std::vector<Bytes> mirrored;

private:
    // Applies the change under the mutex, then notifies after releasing it, so that a woken waiter
    // can take the lock at once.
    template <typename Change>
    void record(Change change)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            change();
        }
        condition.notify_all();
    }
};

// Debug lines of the default logger, for the cases where a log line is the
// only thing that tells two routes apart.
class LogLines {
public:
    // Matches any part of a captured line, and skips lines below debug level. Tests make a new
    // object for each case, before the send, so that one case is not satisfied by a line from
    // another.
    bool contains(const std::string& text) const
    {
        for (const LogTap::Line& line : m_capture.lines()) {
            if (line.level >= spdlog::level::debug && line.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    LogTap::Capture m_capture;
};
}  // namespace

// Wires the shared CLibevent instance to a fake of the device links and to a UDP socket that plays
// the FPGA. Sends go in through m_loop and come out at m_fpga or in the fake's records; reads are
// triggered from the far ends and need pump(), because no other thread runs m_base. The instance
// outlives each test, so whatever SetUp installs has to be undone in TearDown.
class DeviceChannels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fpga.valid());
        m_base = event_base_new();
        ASSERT_NE(m_base, nullptr);
        for (int index : {IDeviceLinks::kUartRs232, IDeviceLinks::kUartCom2, IDeviceLinks::kUartExternal}) {
            // The service gets the first end of each pair and the test keeps the second, so a byte
            // written to the peer makes the service's line readable.
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            m_links->fds[index] = pair[0];
            m_uartPeers[index] = pair[1];
        }
        // The fake goes in before the channels are created, so that its socket descriptors are
        // there for createUart to use.
        m_previous = m_loop->setDeviceLinks(m_links);
        m_loop->createUart(m_base);
        m_loop->createRaw(m_base);
        m_loop->getRawSocketRkMac(m_header);
    }
    void TearDown() override
    {
        // The channels go first, while the event base and the descriptors their events refer to
        // still exist. A test may already have released them itself, so this call can be the
        // second one.
        m_loop->releaseDeviceChannels();
        m_loop->setDeviceLinks(m_previous);
        event_base_free(m_base);
        for (auto [index, fd] : m_links->fds) {
            close(fd);
            close(m_uartPeers[index]);
        }
    }

    // The handle names the serial descriptor the frame is meant for. The default 0 matches none of
    // the lines, which is enough for channels that do not check it.
    std::shared_ptr<SFrameWrapper> frame(EFrameChannelType channel, const Bytes& bytes, int64_t handle = 0)
    {
        auto wrapper = std::make_shared<SFrameWrapper>();
        wrapper->channelType = channel;
        wrapper->setData(bytes.data(), bytes.size());
        wrapper->interface.handle = handle;
        return wrapper;
    }

    // A channel-7 FPGA frame: the link header, then the command from byte 32.
    Bytes fpgaFrame(uint8_t command, std::size_t length = 64) const
    {
        // The length must be at least 49, because byte 48 is written. Byte 46 holds the count of
        // bytes from 48 onwards: 64 gives 16 and 100 gives 52. It is a single byte, so lengths
        // above 303 would wrap.
        Bytes bytes(m_header.begin(), m_header.end());
        bytes.resize(length, 0);
        bytes[48] = command;
        bytes[46] = uint8_t(length - 48);
        return bytes;
    }

    // The next datagram on the FPGA side must be a marker sent after the
    // frame under test: then the frame itself sent nothing on the link.
    bool nothingElseOnTheLink()
    {
        // A stray frame would be queued ahead of the marker and compare unequal to it. A frame
        // that is expected on the link must therefore be received before this is called. The
        // marker takes the normal LAN path, so it also adds an entry to the mirrored frames.
        const Bytes marker = fpgaFrame(0x7E);
        m_loop->sendData(frame(FrameChannelType_ATF_LAN, marker));
        return m_fpga.receive() == marker;
    }

    // Runs the test's event loop until `done` holds or the time is up.
    template <typename Predicate>
    bool pump(Predicate done, std::chrono::milliseconds timeout = 5s)
    {
        // The condition is tested before each round, so one that already holds returns without
        // handling events. It is called without any lock and must take the fake's mutex itself.
        // The one-millisecond poll keeps the loop from spinning.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            event_base_loop(m_base, EVLOOP_NONBLOCK);
            poll(nullptr, 0, 1);
        }
        return true;
    }

    // The FPGA side learns where the service's link sends from.
    uint16_t serviceLinkPort()
    {
        // Reads the probe with recvfrom because the sender's address is what is wanted. This also
        // takes the probe off the queue, so later receives do not see it. Returns the port in host
        // byte order, or 0 if nothing arrives within five seconds.
        const Bytes probe = fpgaFrame(0x7F);
        m_loop->sendData(frame(FrameChannelType_ATF_LAN, probe));
        sockaddr_in from{};
        socklen_t size = sizeof(from);
        pollfd p{m_fpga.fd(), POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) {
            return 0;
        }
        Bytes buffer(4096);
        recvfrom(m_fpga.fd(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        return ntohs(from.sin_port);
    }

    // Takes the mutex itself, so it must not be called by code that already holds it.
    std::size_t mirroredCount()
    {
        std::lock_guard<std::mutex> lock(m_links->mutex);
        return m_links->mirrored.size();
    }

    // Declaration order matters: m_link builds its value from this socket's port, and the variable
    // must be in place before SetUp opens the raw link.
    UdpTestPeer m_fpga;
    ScopedEnv m_link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_fpga.port())};
    CLibevent* m_loop = CLibevent::getInstance();
    std::shared_ptr<FakeDeviceLinks> m_links = std::make_shared<FakeDeviceLinks>();
    std::shared_ptr<IDeviceLinks> m_previous;
    std::map<int, int> m_uartPeers;
    event_base* m_base = nullptr;
    taSRawContextMac m_header{};
};

TEST_F(DeviceChannels, RawLinkIsUpWhileOpen)
{
    EXPECT_TRUE(m_loop->isRawLinkUp());
    m_loop->releaseDeviceChannels();
    EXPECT_FALSE(m_loop->isRawLinkUp());
}

TEST_F(DeviceChannels, HeaderTemplateIsTheFpgaLinkHeader)
{
    EXPECT_EQ(Bytes(m_header.begin(), m_header.end()), header(kToFpga));
}

TEST_F(DeviceChannels, SendDataRoutesEachChannelToItsLink)
{
    enum class ERoute { Host, External, FrontPanel, LightBoard, Lan, Spi, IIC7, None };
    struct Case {
        int channel;
        ERoute route;
        const char* log;  // a line that must appear, or null
    };
    // The host route leaves no trace in the fake, so its two channels are recognised by the log
    // line alone. The same holds for the channels without a route, where the line shows which
    // branch dropped the frame.
    const Case cases[] = {
        {1, ERoute::Host, "sendDataToHost interfaceInfo not valid"},
        {2, ERoute::Host, "sendDataToHost interfaceInfo not valid"},
        {3, ERoute::External, nullptr},
        {10, ERoute::External, nullptr},
        {4, ERoute::FrontPanel, nullptr},
        {11, ERoute::FrontPanel, nullptr},
        {6, ERoute::Spi, nullptr},
        {7, ERoute::Lan, nullptr},
        {13, ERoute::LightBoard, nullptr},
        {14, ERoute::LightBoard, nullptr},
        {15, ERoute::IIC7, nullptr},
        {0, ERoute::None, "sendData error,channelType = FrameChannelType_FTA_SPI"},
        {-1, ERoute::None, "CLibevent/sendData should not been here -1"},
        {5, ERoute::None, "sendData error,channelType = default"},
        {8, ERoute::None, "sendData error,channelType = default"},
        {9, ERoute::None, "sendData error,channelType = default"},
        {12, ERoute::None, "sendData error,channelType = default"},
        {16, ERoute::None, "sendData error,channelType = default"},
        {255, ERoute::None, "sendData error,channelType = default"},
    };
    // Only the three serial routes are listed; a route missing from this map is expected to write
    // to no line.
    const std::map<ERoute, int> uartOf = {{ERoute::External, m_links->fds[IDeviceLinks::kUartExternal]},
                                          {ERoute::FrontPanel, m_links->fds[IDeviceLinks::kUartRs232]},
                                          {ERoute::LightBoard, m_links->fds[IDeviceLinks::kUartCom2]}};
    for (const Case& c : cases) {
        SCOPED_TRACE("channel " + std::to_string(c.channel));
        LogLines log;
        const Bytes bytes = fpgaFrame(0x20);
        // Serial frames name their own line; all others name the front panel's,
        // so that a frame sent there by mistake would be written.
        const auto uart = uartOf.find(c.route);
        const int handle = uart != uartOf.end() ? uart->second : m_links->fds[IDeviceLinks::kUartRs232];
        {
            // Each case starts with empty records, so the counts below belong to a single send.
            // The block ends before sendData, which calls back into the fake and needs the mutex.
            std::lock_guard<std::mutex> lock(m_links->mutex);
            m_links->uartWrites.clear();
            m_links->spiWrites.clear();
            m_links->iicWrites.clear();
            m_links->gpios.clear();
        }
        m_loop->sendData(frame(static_cast<EFrameChannelType>(c.channel), bytes, handle));

        if (c.route == ERoute::Lan) {
            // Takes the expected frame off the link first; otherwise the marker check below would
            // find it in place of the marker.
            EXPECT_EQ(m_fpga.receive(), bytes);
        }
        // Has to run before the lock is taken: sending the marker calls debugMirror, which locks
        // the same mutex and would deadlock.
        EXPECT_TRUE(nothingElseOnTheLink());
        std::lock_guard<std::mutex> lock(m_links->mutex);
        if (uart != uartOf.end()) {
            ASSERT_EQ(m_links->uartWrites.size(), 1u);
            EXPECT_EQ(m_links->uartWrites[0].fd, uart->second);
            EXPECT_EQ(m_links->uartWrites[0].bytes, bytes);
        } else {
            EXPECT_TRUE(m_links->uartWrites.empty());
        }
        if (c.route == ERoute::LightBoard) {
            // A light board send also sets three pins, and their order is checked as well: 151 and
            // 153 to false, then 155 to true.
            EXPECT_EQ(m_links->gpios, (std::vector<std::pair<int, bool>>{{151, false}, {153, false}, {155, true}}));
        } else {
            EXPECT_TRUE(m_links->gpios.empty());
        }
        EXPECT_EQ(m_links->spiWrites.size(), c.route == ERoute::Spi ? 1u : 0u);
        EXPECT_EQ(m_links->iicWrites.size(), c.route == ERoute::IIC7 ? 1u : 0u);
        if (c.log != nullptr) {
            EXPECT_TRUE(log.contains(c.log)) << c.log;
        }
    }
}

// A serial sender writes only when the frame's handle equals its own line's descriptor. A mismatch
// must leave the pins alone too, which matters for the light board.
TEST_F(DeviceChannels, SerialFramesForAnotherDescriptorAreDropped)
{
    const struct {
        EFrameChannelType channel;
        int line;
    } cases[] = {{FrameChannelType_ATFA_RS232, IDeviceLinks::kUartRs232},
                 {FrameChannelType_ATH_RS232, IDeviceLinks::kUartExternal},
                 {FrameChannelType_ATLA_RS232, IDeviceLinks::kUartCom2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.channel));
        // Another line's descriptor, and no descriptor at all.
        const int other =
            m_links->fds[c.line == IDeviceLinks::kUartRs232 ? IDeviceLinks::kUartCom2 : IDeviceLinks::kUartRs232];
        m_loop->sendData(frame(c.channel, Bytes{1, 2, 3}, other));
        m_loop->sendData(frame(c.channel, Bytes{1, 2, 3}, 0));
    }
    std::lock_guard<std::mutex> lock(m_links->mutex);
    EXPECT_TRUE(m_links->uartWrites.empty());
    EXPECT_TRUE(m_links->gpios.empty());
}

TEST_F(DeviceChannels, LanFramesGoOutWholeAndAreMirroredUnlessDisabled)
{
    // debugPeers stays false here, yet one mirrored copy is expected: the LAN path hands its
    // frames over without that flag, unlike the SPI path.
    const Bytes bytes = fpgaFrame(0x20, 100);
    m_loop->sendData(frame(FrameChannelType_ATF_LAN, bytes));
    const auto sent = m_fpga.receive();
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, bytes);
    EXPECT_EQ(Bytes(sent->begin(), sent->begin() + 32), header(kToFpga));
    {
        // The lock is confined to this block because the sends that follow need it in debugMirror.
        std::lock_guard<std::mutex> lock(m_links->mutex);
        ASSERT_EQ(m_links->mirrored.size(), 1u);
        EXPECT_EQ(m_links->mirrored[0], bytes);
    }

    // With sendEnable at 0 the frame must not reach the link, although its channel and contents
    // are otherwise valid.
    auto disabled = frame(FrameChannelType_ATF_LAN, fpgaFrame(0x21));
    disabled->sendEnable = 0;
    m_loop->sendData(disabled);
    EXPECT_TRUE(nothingElseOnTheLink());
}

TEST_F(DeviceChannels, QuietFpgaCommandsAreNotLogged)
{
    const struct {
        uint8_t command;
        bool logged;
    } cases[] = {{0x00, false}, {0x09, false}, {0x65, false}, {0xCC, false}, {0x20, true}, {0x12, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.command));
        LogLines log;
        m_loop->sendData(frame(FrameChannelType_ATF_LAN, fpgaFrame(c.command, 64)));
        // Proves that a quiet command is still sent, and empties the link for the next case.
        ASSERT_TRUE(m_fpga.receive());
        char line[64];
        // Built from the command in byte 48 and the whole frame length, so 0x20 gives
        // "cmdType=0x20, frameLen=64".
        std::snprintf(line, sizeof(line), "sendDataToFPGA, cmdType=0x%02x, frameLen=64", c.command);
        EXPECT_EQ(log.contains(line), c.logged);
    }
}

TEST_F(DeviceChannels, SpiFramesAreWrittenAndCopiedToDebugPeersWithTheSendHeader)
{
    const Bytes bytes = {0x11, 0x22, 0x33, 0x44, 0x55};
    m_loop->sendData(frame(FrameChannelType_ATF_SPI, bytes));
    m_links->debugPeers = true;
    m_loop->sendData(frame(FrameChannelType_ATF_SPI, bytes));
    m_loop->execSendDataToFPGA(frame(FrameChannelType_ATF_SPI, bytes));

    std::lock_guard<std::mutex> lock(m_links->mutex);
    EXPECT_EQ(m_links->spiWrites, (std::vector<Bytes>{bytes, bytes, bytes}));
    // Only the second: no peers for the first, and the immediate path makes no copy.
    ASSERT_EQ(m_links->mirrored.size(), 1u);
    // The copy is 37 bytes long, the 32-byte header and the five SPI bytes, while the bus itself
    // gets the five bytes without a header.
    EXPECT_EQ(m_links->mirrored[0], concat(header(kToFpga), bytes));
}

TEST_F(DeviceChannels, I2cFramesGetTheRegisterPrefix)
{
    // Seven bytes go in and eight reach the bus, with 0x06 in front, addressed to device 0x48.
    const Bytes bytes = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    m_loop->sendDataToIIC7(frame(FrameChannelType_IIC7, bytes));
    // Only channel 15 goes to the bus.
    m_loop->sendDataToIIC7(frame(FrameChannelType_ATF_LAN, bytes));

    std::lock_guard<std::mutex> lock(m_links->mutex);
    ASSERT_EQ(m_links->iicWrites.size(), 1u);
    EXPECT_EQ(m_links->iicWrites[0].fd, 0x48);
    EXPECT_EQ(m_links->iicWrites[0].bytes.size(), bytes.size() + 1);
    EXPECT_EQ(m_links->iicWrites[0].bytes, concat(Bytes{0x06}, bytes));
}

TEST_F(DeviceChannels, RawReadTakesOnlyLongFramesForThisBoard)
{
    // The service's sending port is also where it receives, so it has to be learned before frames
    // can be sent back to it.
    const uint16_t servicePort = serviceLinkPort();
    ASSERT_NE(servicePort, 0);
    // Differs from this board's address in the last byte only, so a check of fewer than six bytes
    // would wrongly accept it.
    const Bytes otherBoard = {0x40, 0x22, 0x33, 0x44, 0x55, 0x67};
    const struct {
        Bytes destination;
        std::size_t length;
        bool taken;
    } cases[] = {
        {kFromFpga, 100, true}, {kFromFpga, 33, true},    {kFromFpga, 32, false},
        {kFromFpga, 14, false}, {otherBoard, 100, false}, {kToFpga, 100, false},  // our own frames seen on the wire
    };
    // The limits lie around the 32-byte header: 33 bytes leave one byte of content and are taken,
    // while 32 bytes leave none and are dropped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes bytes = c.destination;
        // Brings the six-byte address up to a full 14-byte start by adding zeros; the other
        // entries already have that length. From byte 32 each byte holds its own index, so a
        // payload cut at the wrong offset would not compare equal.
        bytes.resize(14);
        bytes.resize(c.length, 0);
        for (std::size_t i = 32; i < c.length; ++i) {
            bytes[i] = uint8_t(i);
        }
        std::size_t inputsBefore = 0;
        {
            std::lock_guard<std::mutex> lock(m_links->mutex);
            inputsBefore = m_links->inputs.size();
        }
        const std::size_t mirroredBefore = mirroredCount();
        ASSERT_TRUE(m_fpga.sendTo(servicePort, bytes));
        // Every frame received is mirrored, taken or not.
        ASSERT_TRUE(pump([&] { return mirroredCount() > mirroredBefore; }));

        std::lock_guard<std::mutex> lock(m_links->mutex);
        EXPECT_EQ(m_links->mirrored.back(), bytes);
        // No further wait is needed: pump() looks at its condition between loop rounds, so the
        // read callback that mirrored the frame has finished by now.
        ASSERT_EQ(m_links->inputs.size(), inputsBefore + (c.taken ? 1 : 0));
        if (!c.taken) {
            continue;
        }
        const auto& wrapper = m_links->inputs.back();
        EXPECT_EQ(wrapper->channelType, FrameChannelType_FTA_LAN);
        // The parsers get the frame without its 32-byte link header, while the mirrored copy still
        // has it.
        EXPECT_EQ(bytesOf(*wrapper), Bytes(bytes.begin() + 32, bytes.end()));
        EXPECT_GT(wrapper->interface.handle, 0);
        sockaddr_in sender{};
        // peerAddress holds the sender's socket address as plain bytes; copying it into a
        // sockaddr_in avoids reading it through a pointer of another type.
        std::memcpy(&sender, wrapper->interface.peerAddress, sizeof(sender));
        EXPECT_EQ(sender.sin_port, m_fpga.address().sin_port);
        ASSERT_FALSE(m_links->relayed.empty());
        // Compares the pointers: on the raw link the relay and the input share one wrapper, unlike
        // on the SPI path.
        EXPECT_EQ(m_links->relayed.back(), wrapper);
        EXPECT_EQ(m_links->timeOuts.back(), 5000);
    }
    std::lock_guard<std::mutex> lock(m_links->mutex);
    // Only the 100-byte and 33-byte frames were taken, so dropped frames were neither relayed nor
    // allowed to restart the board's timeout.
    EXPECT_EQ(m_links->relayed.size(), 2u);
    EXPECT_EQ(m_links->timeOuts.size(), 2u);
}

TEST_F(DeviceChannels, UartReadEventsParseTheirOwnLine)
{
    for (int index : {IDeviceLinks::kUartCom2, IDeviceLinks::kUartExternal, IDeviceLinks::kUartRs232}) {
        SCOPED_TRACE(index);
        const uint8_t byte = 0x55;
        ASSERT_EQ(write(m_uartPeers[index], &byte, 1), 1);
        ASSERT_TRUE(pump([&] {
            std::lock_guard<std::mutex> lock(m_links->mutex);
            return !m_links->parsed.empty();
        }));
        std::lock_guard<std::mutex> lock(m_links->mutex);
        // Comparing the whole vector shows both that the right line was parsed and that it
        // happened once. It is then cleared, or the next round's wait would end at once.
        EXPECT_EQ(m_links->parsed, std::vector<int>{index});
        m_links->parsed.clear();
    }
}

TEST_F(DeviceChannels, SpiInterruptHandsTheAnswerOnAndCopiesItToDebugPeers)
{
    m_links->spiAnswer = {0x0A, 0x0B, 0x0C, 0x0D};
    m_links->debugPeers = true;
    // The signal event must exist before SIGIO is raised, because the signal's default action ends
    // the process.
    m_loop->createSPISignal(m_base);
    ASSERT_EQ(raise(SIGIO), 0);
    ASSERT_TRUE(pump([&] {
        std::lock_guard<std::mutex> lock(m_links->mutex);
        return !m_links->inputs.empty();
    }));
    // The relay runs on a thread of its own.
    ASSERT_TRUE(m_links->waitFor([&] { return !m_links->relayed.empty(); }));

    std::lock_guard<std::mutex> lock(m_links->mutex);
    ASSERT_EQ(m_links->inputs.size(), 1u);
    EXPECT_EQ(bytesOf(*m_links->inputs[0]), m_links->spiAnswer);
    EXPECT_EQ(m_links->relayedBytes[0], m_links->spiAnswer);
    ASSERT_EQ(m_links->mirrored.size(), 1u);
    // The copy starts with the receive header, 0x40 first, as if the answer had come in over the
    // link: 32 bytes plus the four of the answer.
    EXPECT_EQ(m_links->mirrored[0], concat(header(kFromFpga), m_links->spiAnswer));
    // An SPI answer does not restart the board's timeout; a frame taken from the raw link does.
    EXPECT_TRUE(m_links->timeOuts.empty());
}

TEST_F(DeviceChannels, SpiRelayReadsTheAnswerAsItCameWhileTheParsersRewriteIt)
{
    // The relay thread reads only after the parsers changed the answer in place.
    m_links->spiAnswer = {0x0A, 0x0B, 0x0C, 0x0D};
    // Forces the order that would expose a shared buffer: the input inverts the first byte, and
    // only then does the relay read its frame.
    m_links->relayAfterInput = true;
    m_links->rewriteInput = true;
    m_loop->createSPISignal(m_base);
    ASSERT_EQ(raise(SIGIO), 0);
    ASSERT_TRUE(pump([&] {
        std::lock_guard<std::mutex> lock(m_links->mutex);
        return !m_links->inputs.empty();
    }));
    ASSERT_TRUE(m_links->waitFor([&] { return !m_links->relayed.empty(); }));

    std::lock_guard<std::mutex> lock(m_links->mutex);
    // The input's first byte went from 0x0A to its inverse 0xF5. The relay must still have read
    // 0x0A, which needs a copy made before the parsers ran.
    EXPECT_EQ(bytesOf(*m_links->inputs[0]), (Bytes{0xF5, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(m_links->relayedBytes[0], m_links->spiAnswer);
}

TEST_F(DeviceChannels, FrameMessageGoesOutOnTheNamedLoop)
{
    const Bytes bytes = fpgaFrame(0x20);
    CLibevent::msgSendDataToFPGA(
        std::make_shared<CMesssgFrameWrapper>("MSG_SendDataToFPGA", frame(FrameChannelType_ATF_LAN, bytes), m_loop));
    EXPECT_EQ(m_fpga.receive(), bytes);
    // Without a loop, or another kind of message: nothing.
    CLibevent::msgSendDataToFPGA(std::make_shared<CMesssgFrameWrapper>(
        "MSG_SendDataToFPGA", frame(FrameChannelType_ATF_LAN, fpgaFrame(0x21)), nullptr));
    // Carries the same message name and a valid loop but is not a frame message, so the name alone
    // must not be enough to cause a send.
    CLibevent::msgSendDataToFPGA(std::make_shared<CMesssgBase>("MSG_SendDataToFPGA", m_loop));
    EXPECT_TRUE(nothingElseOnTheLink());
}

TEST_F(DeviceChannels, HeaderedBytesGoOutAsGiven)
{
    // The 71 bytes already begin with the link header, and receiving exactly the same bytes shows
    // that this overload adds no second one.
    Bytes bytes = fpgaFrame(0x12, 71);
    m_loop->sendDataToFPGA(reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()));
    EXPECT_EQ(m_fpga.receive(), bytes);
}
