// Each serial line (front panel, light board, RS232) and a host connection on one event loop of the
// test's own, with the program's serial road (the line's read event, the cutter, the data manager,
// the host parser) and the host channel's host-frame thread: a frame on any line never holds the
// loop, whatever holds the parser, and takes its turn beside the hosts.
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
#include "support/LogTap.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedSysRoot.h"
#include "support/ServiceProcess.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/platform/serial/PtyPair.h"

#include <gtest/gtest.h>

#include <event2/event.h>
#include <event2/thread.h>
#include <spdlog/spdlog.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>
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

// What the commands below log: the test reads the order of these lines and the threads that wrote them.
const std::string kHeldRuns = "test: the held command runs";
const std::string kLineProbe = "test: the line's probe runs";
const std::string kHostProbe = "test: host A's probe runs";

class CHeldCommand : public CHostToArmFrame00 {
public:
    using CHostToArmFrame00::CHostToArmFrame00;
    FrameList localProcess() override
    {
        spdlog::info("{}", kHeldRuns);
        std::unique_lock<std::mutex> lock(gate().mutex);
        gate().entered = true;
        gate().changed.notify_all();
        gate().changed.wait(lock, [] { return gate().open; });
        return {};
    }
};
CObjectFactory::Register1<CHeldCommand> g_registerHeld("CHostToArmFrame00fe5b");

// A command that only says that it ran.
template <const std::string& kRuns>
class CProbe : public CHostToArmFrame00 {
public:
    using CHostToArmFrame00::CHostToArmFrame00;
    FrameList localProcess() override
    {
        spdlog::info("{}", kRuns);
        return {};
    }
};
CObjectFactory::Register1<CProbe<kLineProbe>> g_registerProbe("CHostToArmFrame00fe5c");
CObjectFactory::Register1<CProbe<kHostProbe>> g_registerHostProbe("CHostToArmFrame00fe5d");

// One serial line of the main board and the line its frame leaves in the log when handled: the
// front panel's and the RS232 line's frames reach the host parser (the probe runs); the light
// board's channel has no parser, and the data manager drops its frames with its assertion line.
struct SLineCase {
    const char* name;
    uint8_t index;
    const char* node;
    std::string handled;
};
const SLineCase kLines[] = {
    {"FrontPanel", 0, "/dev/ttyS0", kLineProbe},
    {"LightBoard", 2, "/dev/ttyS2", "core/interface/DataManager"},
    {"Rs232", 4, "/dev/ttyS4", kLineProbe},
};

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

class SerialFramesOffTheLoop : public ::testing::TestWithParam<SLineCase> {
protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(m_pty.valid()) << "no pseudo-terminals on this machine";
        m_pty.linkAs(m_sysRoot.path(), GetParam().node);
        // The centre manager (the data manager's owner) puts the program's own poster in place when
        // it is made: this test's channel takes its place.
        CCenterManager::getInstance();
        CUsart::setLineTaskPoster([this](unsigned line, std::function<void()> task) {
            return m_channel.postLineTask(line, std::move(task));
        });
        // Only this case's line is there (the others may have been opened before, on other nodes).
        m_usart->RS232UartInit();
        m_usart->UsartInit(2, B115200);
        m_usart->UsartInit(4, B115200);
        ASSERT_GE(lineFd(), 1);

        evthread_use_pthreads();
        m_base = event_base_new();
        ASSERT_NE(m_base, nullptr);
        evthread_make_base_notifiable(m_base);
        m_port = m_channel.listen(m_base, 0);
        m_devices.createUart(m_base);
        m_loop = std::thread([this] {
            m_loopThread = static_cast<std::size_t>(::gettid());
            event_base_loop(m_base, EVLOOP_NO_EXIT_ON_EMPTY);
        });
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
        m_usart->UsartInit(GetParam().index, B115200);
    }

    int lineFd() const
    {
        switch (GetParam().index) {
            case 0: return m_usart->GetRS232UsartFd();
            case 2: return m_usart->GetRS232UartCOM2Fd();
            default: return m_usart->GetExternalUartFd();
        }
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
    // Bytes the loop has read from the line, as its reads log them: the pseudo-terminal passes bytes
    // on a moment after they were written, so the line's own count of unread bytes says nothing yet.
    std::size_t readFromLine() const
    {
        static const std::string kRead = "UartCmdParsing: rcv data len ";
        std::size_t bytes = 0;
        for (const LogTap::Line& line : m_log.lines()) {
            const std::size_t at = line.text.find(kRead);
            if (at != std::string::npos) {
                bytes += std::stoul(line.text.substr(at + kRead.size()));
            }
        }
        return bytes;
    }

    ScopedSysRoot m_sysRoot;
    PtyPair m_pty;
    CUsart* m_usart = CUsart::getInstance();
    CTcpHostChannel m_channel{std::make_shared<ParserLinks>()};
    CDeviceChannels m_devices{std::make_shared<CDeviceLinks>()};
    event_base* m_base = nullptr;
    uint16_t m_port = 0;
    std::thread m_loop;
    std::atomic<std::size_t> m_loopThread{0};
    LogTap::Capture m_log;
};

// Host A's command holds the parser (a handler that works for seconds) with three more of A's
// commands queued behind it when a frame comes on the line: the loop reads and cuts it, and answers
// host B's heartbeats meanwhile. Once A's command ends, the line's frame is handled on the
// host-frame thread in its own turn: after at most one more of A's commands, not after all of them.
TEST_P(SerialFramesOffTheLoop, AFrameOnTheLineWhileACommandHoldsTheParserLeavesTheLoopAnswering)
{
    const std::string& handled = GetParam().handled;
    HostConnection hostA(m_port);
    HostConnection hostB(m_port);
    ASSERT_TRUE(hostA.connected());
    ASSERT_TRUE(hostB.connected());
    Bytes commands = command(0x5b);
    for (int i = 0; i < 3; ++i) {
        const Bytes probe = command(0x5d);
        commands.insert(commands.end(), probe.begin(), probe.end());
    }
    ASSERT_TRUE(hostA.send(commands));
    ASSERT_TRUE(heldCommandEntered());
    const std::size_t fourQueued = 4 * CTcpHostChannel::queuedCommandCost(command(0x5d).size());
    ASSERT_TRUE(waitUntil([&] { return m_channel.queuedBytes() == fourQueued; })) << "A's commands wait";

    const Bytes lineFrame = command(0x5c);
    ASSERT_TRUE(m_pty.send(lineFrame));
    ASSERT_TRUE(waitUntil([&] { return readFromLine() == lineFrame.size(); })) << "the loop reads the line";

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(hostB.send(kHeartbeat));
        EXPECT_EQ(hostB.receive(8), kHeartbeatReply) << "heartbeat " << i << " while the parser is held";
    }
    EXPECT_EQ(m_log.count(handled), 0u) << "the line's frame waits for the held command";

    openGate();
    ASSERT_TRUE(waitUntil([&] { return m_log.count(handled) == 1 && m_log.count(kHostProbe) == 3; }));
    std::size_t frameThread = 0;
    std::size_t lineThread = 0;
    std::size_t probesBefore = 0;
    for (const LogTap::Line& line : m_log.lines()) {
        if (line.text.find(kHeldRuns) != std::string::npos) {
            frameThread = line.thread;
        } else if (line.text.find(handled) != std::string::npos) {
            lineThread = line.thread;
            break;
        } else if (line.text.find(kHostProbe) != std::string::npos) {
            ++probesBefore;
        }
    }
    EXPECT_NE(lineThread, m_loopThread.load()) << "handled off the loop";
    EXPECT_EQ(lineThread, frameThread) << "handled on the host-frame thread";
    EXPECT_LE(probesBefore, 1u) << "the line waited for more than one turn of host A";
}

// Without the host-frame thread (host commands stopped) a frame of the line is dropped with a log,
// as bytes still unread would be; it never runs on the loop.
TEST_P(SerialFramesOffTheLoop, AFrameAfterTheHostCommandsStoppedIsDropped)
{
    m_channel.stopCommands();
    ASSERT_TRUE(m_pty.send(command(0x5c)));
    const std::string dropped = "line " + std::to_string(GetParam().index) + " frame dropped, host commands stopped";
    ASSERT_TRUE(waitUntil([&] { return m_log.count(dropped) == 1; }));
    EXPECT_EQ(m_log.count(GetParam().handled), 0u);
}

INSTANTIATE_TEST_SUITE_P(EachLine, SerialFramesOffTheLoop, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<SLineCase>& info) { return info.param.name; });
