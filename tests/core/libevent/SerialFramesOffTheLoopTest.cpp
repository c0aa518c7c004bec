// A serial line and a host connection on one event loop of the test's own, with the program's
// serial road (the line's read event, the cutter, the data manager, the host parser) and the host
// channel's host-frame thread: a frame on the line never holds the loop, whatever holds the parser.
#include "core/interface/CObjectFactory.h"
#include "core/libevent/CDeviceChannels.h"
#include "core/libevent/CTcpHostChannel.h"
#include "core/libevent/IDeviceLinks.h"
#include "core/libevent/ITcpHostLinks.h"
#include "core/parser/CHtaParser.h"
#include "core/usart/CUsart.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"
#include "runtime/app/CCenterManager.h"
#include "support/Eventually.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedSysRoot.h"
#include "support/ServiceProcess.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/platform/serial/PtyPair.h"

#include <gtest/gtest.h>

#include <event2/event.h>
#include <event2/thread.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A bound only a failure reaches, stretched for a loaded machine and the sanitizers.
template <class Condition>
bool waitUntil(Condition condition)
{
    return eventually(condition, sanitizer::stretched(std::chrono::milliseconds(20s)));
}

const Bytes kHeartbeat{0x99, 0x99, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04};
const Bytes kHeartbeatReply{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

// A command that holds the thread that handles it until the test opens the gate.
struct SGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};
SGate& gate()
{
    static SGate g;
    return g;
}

class CHeldCommand : public CHostToArmFrame00 {
public:
    using CHostToArmFrame00::CHostToArmFrame00;
    FrameList localProcess() override
    {
        std::unique_lock<std::mutex> lock(gate().mutex);
        gate().entered = true;
        gate().changed.notify_all();
        gate().changed.wait(lock, [] { return gate().open; });
        return {};
    }
};
CObjectFactory::Register1<CHeldCommand> g_registerHeld("CHostToArmFrame00fe5b");

// Records the thread that handled a frame of the serial line.
std::atomic<int> g_lineFrames{0};
std::atomic<std::thread::id> g_lineThread{};

class CLineProbe : public CHostToArmFrame00 {
public:
    using CHostToArmFrame00::CHostToArmFrame00;
    FrameList localProcess() override
    {
        g_lineThread = std::this_thread::get_id();
        ++g_lineFrames;
        return {};
    }
};
CObjectFactory::Register1<CLineProbe> g_registerProbe("CHostToArmFrame00fe5c");

Bytes command(uint8_t sub)
{
    hostframe_test::SHostFrame frame;
    frame.cmd = 0x00fe;
    frame.sub = sub;
    return frame.bytes();
}

// Host frames of the connection go to the program's host parser, as the program's links do.
class ParserLinks : public ITcpHostLinks {
public:
    void input(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        CHtaParser::getInstance()->setInputFrame(frame);
    }
    void mirror(const uint8_t*, std::size_t) override {}
    void relay(const uint8_t*, std::size_t, bufferevent*) override {}
    void closed(bufferevent*, uint64_t) override {}
};
}  // namespace

class SerialFramesOffTheLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(m_pty.valid()) << "no pseudo-terminals on this machine";
        m_pty.linkAs(m_sysRoot.path(), "/dev/ttyS4");
        // The centre manager (the data manager's owner) puts the program's own poster in place when
        // it is made: this test's channel takes its place.
        CCenterManager::getInstance();
        CUsart::setLineTaskPoster([this](unsigned line, std::function<void()> task) {
            return m_channel.postLineTask(line, std::move(task));
        });
        // Only the external line is there (the others may have been opened before, on other nodes).
        m_usart->RS232UartInit();
        m_usart->UsartInit(2, B115200);
        m_usart->UsartInit(4, B115200);
        ASSERT_GE(m_usart->GetExternalUartFd(), 1);

        evthread_use_pthreads();
        m_base = event_base_new();
        ASSERT_NE(m_base, nullptr);
        evthread_make_base_notifiable(m_base);
        m_port = m_channel.listen(m_base, 0);
        m_devices.createUart(m_base);
        m_loop = std::thread([this] {
            m_loopThread = std::this_thread::get_id();
            event_base_loop(m_base, EVLOOP_NO_EXIT_ON_EMPTY);
        });
        g_lineFrames = 0;
        std::lock_guard<std::mutex> lock(gate().mutex);
        gate().entered = false;
        gate().open = false;
    }
    void TearDown() override
    {
        openGate();
        if (m_loop.joinable()) {
            event_base_loopbreak(m_base);
            m_loop.join();
        }
        m_devices.release();
        m_channel.close();
        if (m_base != nullptr) {
            event_base_free(m_base);
        }
        CUsart::setLineTaskPoster(nullptr);
        // Leave no line on a terminal that is about to vanish.
        std::filesystem::remove_all(m_sysRoot.path() / "dev");
        m_usart->UsartInit(4, B115200);
    }

    static void openGate()
    {
        std::lock_guard<std::mutex> lock(gate().mutex);
        gate().open = true;
        gate().changed.notify_all();
    }
    static bool heldCommandEntered()
    {
        std::unique_lock<std::mutex> lock(gate().mutex);
        return gate().changed.wait_for(lock, sanitizer::stretched(std::chrono::milliseconds(20s)),
                                       [] { return gate().entered; });
    }
    // Bytes the line has that the loop has not read yet.
    int unreadOnLine() const
    {
        int count = 0;
        ::ioctl(m_usart->GetExternalUartFd(), FIONREAD, &count);
        return count;
    }

    ScopedSysRoot m_sysRoot;
    PtyPair m_pty;
    CUsart* m_usart = CUsart::getInstance();
    CTcpHostChannel m_channel{std::make_shared<ParserLinks>()};
    CDeviceChannels m_devices{std::make_shared<CDeviceLinks>()};
    event_base* m_base = nullptr;
    uint16_t m_port = 0;
    std::thread m_loop;
    std::atomic<std::thread::id> m_loopThread{};
};

// Host A's command holds the parser (a handler that works for seconds) when a frame comes on the
// line: the loop reads and cuts it, and answers host B's heartbeats meanwhile; the frame is handled
// on the host-frame thread once A's command ends.
TEST_F(SerialFramesOffTheLoop, AFrameOnTheLineWhileACommandHoldsTheParserLeavesTheLoopAnswering)
{
    HostConnection hostA(m_port);
    HostConnection hostB(m_port);
    ASSERT_TRUE(hostA.connected());
    ASSERT_TRUE(hostB.connected());
    ASSERT_TRUE(hostA.send(command(0x5b)));
    ASSERT_TRUE(heldCommandEntered());

    ASSERT_TRUE(m_pty.send(command(0x5c)));
    ASSERT_TRUE(waitUntil([&] { return unreadOnLine() == 0; })) << "the loop reads the line";

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(hostB.send(kHeartbeat));
        EXPECT_EQ(hostB.receive(8), kHeartbeatReply) << "heartbeat " << i << " while the parser is held";
    }
    EXPECT_EQ(g_lineFrames.load(), 0) << "the line's frame waits for the held command";

    openGate();
    ASSERT_TRUE(waitUntil([] { return g_lineFrames.load() == 1; }));
    EXPECT_NE(g_lineThread.load(), m_loopThread.load()) << "handled off the loop";
}

// Without the host-frame thread (host commands stopped) a frame of the line is dropped with a log,
// as bytes still unread would be; it never runs on the loop.
TEST_F(SerialFramesOffTheLoop, AFrameAfterTheHostCommandsStoppedIsDropped)
{
    m_channel.stopCommands();
    hostframe_test::LogCapture log;
    ASSERT_TRUE(m_pty.send(command(0x5c)));
    ASSERT_TRUE(waitUntil([&] { return log.count("line 4 frame dropped, host commands stopped") == 1; }));
    EXPECT_EQ(g_lineFrames.load(), 0);
}
