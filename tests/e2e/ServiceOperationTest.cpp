// The service as an operator runs it: stopped by SIGTERM as init systems do,
// facing a host that never reads, and with real-time priority on the event
// loop thread alone.
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/HostFloods.h"
#include "support/LittleEndianBytes.h"
#include "support/QueryFrame.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using hostfloods::logoQuery;

namespace {
Bytes renameFrame(const std::string& name)
{
    hostframe_test::SHostFrame rename;
    rename.cmd = 0x0015;
    rename.encoding = 0x01;  // UTF-8
    rename.payload.assign(4 + name.size(), 0);
    rename.payload[0] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), rename.payload.begin() + 4);
    return rename.bytes();
}

std::string deviceName(HostConnection& host)
{
    if (!host.send(queryFrame(0x0060, 0x00, 7))) {
        return {};
    }
    const Bytes frame = host.receive(8 + 300);
    if (frame.size() != 8 + 300) {
        return {};
    }
    const char* name = reinterpret_cast<const char*>(&frame[8 + 106]);
    return std::string(name, strnlen(name, 64));
}

// The service against the demo chassis, its parameters loaded and ready to be saved.
class ServiceOperation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.valid());
        ASSERT_TRUE(m_service.start());
        m_port = m_service.waitListening();
        ASSERT_NE(m_port, 0) << m_service.output();
        ASSERT_TRUE(m_service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << m_service.output();
    }

    CChassisSimulator m_sim{demoChassis()};
    ScopedEnv m_link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_sim.port())};
    ServiceProcess m_service;
    uint16_t m_port = 0;
};

struct SThreadPolicy {
    int tid = 0;
    std::string name;
    int priority = -1;
    int policy = -1;
};

// Every thread of `pid` as the kernel schedules it (/proc/<pid>/task/<tid>/stat:
// field 40 the real-time priority, field 41 the policy).
std::vector<SThreadPolicy> threadPolicies(pid_t pid)
{
    std::vector<SThreadPolicy> threads;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(folder.c_str());
    if (tasks == nullptr) {
        return threads;
    }
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream in(folder + "/" + entry->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;  // the thread ended meanwhile
        }
        SThreadPolicy thread;
        thread.tid = std::stoi(stat.substr(0, open));
        thread.name = stat.substr(open + 1, close - open - 1);
        // Fields from 3 on follow the name: field n is word n - 3 of the rest.
        std::istringstream rest(stat.substr(close + 2));
        std::vector<std::string> fields((std::istream_iterator<std::string>(rest)),
                                        std::istream_iterator<std::string>());
        if (fields.size() < 39) {
            continue;
        }
        thread.priority = std::stoi(fields[40 - 3]);
        thread.policy = std::stoi(fields[41 - 3]);
        threads.push_back(thread);
    }
    closedir(tasks);
    return threads;
}

// A host that sends and never reads: its receive buffer is kept small, so
// that the service's answers pile up on the service's side soon. Its send
// buffer is small too: a send then waits only while the service takes no
// bytes at all, not while it works through megabytes that the kernel would
// otherwise hold for it.
class CDeafHost {
public:
    explicit CDeafHost(uint16_t port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sin.sin_port = htons(port);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~CDeafHost()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    CDeafHost(const CDeafHost&) = delete;
    CDeafHost& operator=(const CDeafHost&) = delete;

    bool connected() const { return m_fd >= 0; }

    // Sends all of `bytes`, however long the service takes them in; false once
    // the connection has ended, or when `goOn` turns false while waiting.
    template <typename GoOn>
    bool send(const Bytes& bytes, GoOn goOn)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            pollfd writable{m_fd, POLLOUT, 0};
            const int ready = poll(&writable, 1, 100);
            if (ready < 0 || (writable.revents & (POLLERR | POLLHUP)) != 0) {
                return false;
            }
            if (ready == 0) {
                if (!goOn()) {
                    return false;
                }
                continue;
            }
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN) {
                return false;
            }
            sent += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        return true;
    }

    // Whether the service closed the connection: reads (at last) whatever
    // waits, until the end of the stream or a reset, within `timeout`.
    bool closedByPeer(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char buffer[65536];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd readable{m_fd, POLLIN, 0};
            if (poll(&readable, 1, 100) != 1) {
                continue;
            }
            const ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) {
                return true;
            }
        }
        return false;
    }

private:
    int m_fd = -1;
};

}  // namespace

// init systems and process managers stop a service with SIGTERM: it takes the
// orderly way out that SIGINT takes, and a rename made just before is on disk
// after the restart.
TEST_F(ServiceOperation, SigtermStopsInOrderAndKeepsARenameMadeJustBefore)
{
    const std::string name = "Quai Est";
    {
        HostConnection host(m_port);
        ASSERT_TRUE(host.send(renameFrame(name)));
        ASSERT_EQ(deviceName(host), name) << m_service.output();
    }
    // Stopped at once, well inside the quiet second the save thread waits before writing: the
    // stop path's last pass writes it, whatever the pace of the machine.
    ASSERT_EQ(m_service.stop(20s, SIGTERM), 0) << m_service.output();
    EXPECT_NE(m_service.output().find("VoraService exited!!!"), std::string::npos) << m_service.output();

    ASSERT_TRUE(m_service.start());
    const uint16_t port = m_service.waitListening();
    ASSERT_NE(port, 0) << m_service.output();
    HostConnection host(port);
    EXPECT_EQ(deviceName(host), name) << m_service.output();
    EXPECT_EQ(m_service.stop(), 0);
}

// The event loop thread asks for real-time priority; every other thread (the
// worker pool, the timers, the output, upload and save threads) must run at
// normal priority, or a busy worker could starve the loop and with it every host.
TEST_F(ServiceOperation, OnlyTheEventLoopThreadRunsRealTime)
{
    const auto threads = threadPolicies(m_service.pid());
    const auto loop =
        std::find_if(threads.begin(), threads.end(), [&](const SThreadPolicy& t) { return t.tid == m_service.pid(); });
    ASSERT_NE(loop, threads.end());
    if (loop->policy != SCHED_FIFO) {
        GTEST_SKIP() << "this machine refuses real-time scheduling (the loop thread runs with policy " << loop->policy
                     << ")";
    }
    EXPECT_EQ(loop->name, "VoraService");
    EXPECT_EQ(loop->priority, 99);
    // The pool alone has forty threads.
    EXPECT_GT(threads.size(), 40u);
    for (const SThreadPolicy& thread : threads) {
        if (thread.tid != loop->tid) {
            EXPECT_EQ(thread.policy, SCHED_OTHER) << thread.name << " (" << thread.tid << ")";
        }
    }
}

// A host that sends queries and never reads their answers: the answers wait
// on the service's side only up to the bound, then the connection is closed
// with a warning, and a host that does read is answered as before meanwhile.
TEST_F(ServiceOperation, AHostThatNeverReadsIsClosedAndOthersAreStillAnswered)
{
    const CChassis chassis = demoChassis();
    HostConnection reader(m_port);
    // Each flooding query asks for an answer large enough that a few hundred
    // of them pass the bound: 32 header bytes and a 610-byte item per input port.
    {
        ASSERT_TRUE(reader.send(logoQuery(chassis, 1)));
        const Bytes first = reader.receive(26 + 32);
        ASSERT_EQ(first.size(), 26u + 32u) << m_service.output();
        ASSERT_EQ(lebytes::le(first, 0, 2), 0x00F9);
        const Bytes answer(first.begin() + 26, first.end());
        EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 6), (Bytes{0xAB, 0xAB, 0xAB, 0xAB, 0x05, 0x00}));
        EXPECT_EQ(lebytes::le(answer, 8, 4), 610u);
        const std::size_t length = lebytes::le(answer, 6, 2);
        EXPECT_EQ(length, 32u + 610u * lebytes::le(answer, 12, 2));
        ASSERT_GE(length, 16u * 1024);
        const std::size_t packets = (length + 1399) / 1400;
        EXPECT_EQ(lebytes::le(first, 12, 2), packets);
        EXPECT_EQ(lebytes::le(first, 8, 4), length + 26 * packets);
        const std::size_t rest = lebytes::le(first, 8, 4) - first.size();
        ASSERT_EQ(reader.receive(rest).size(), rest);
    }

    CDeafHost deaf(m_port);
    ASSERT_TRUE(deaf.connected());
    const Bytes heartbeat = {0x99, 0x99, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04};
    const Bytes heartbeatReply = {0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

    // The flood goes on until the service ends the connection; the deadline is
    // reached only when it never does.
    std::atomic<bool> flooding{true};
    std::atomic<bool> ended{false};
    std::atomic<int> bursts{0};
    std::thread flood([&] {
        Bytes burst;
        for (uint16_t i = 0; i < 16; ++i) {
            const Bytes query = logoQuery(chassis, i);
            burst.insert(burst.end(), query.begin(), query.end());
        }
        const auto deadline = std::chrono::steady_clock::now() + sanitizer::stretched(90s);
        const auto goOn = [&] { return flooding && std::chrono::steady_clock::now() < deadline; };
        while (goOn()) {
            if (!deaf.send(burst, goOn)) {
                ended = goOn();
                break;
            }
            ++bursts;
        }
        flooding = false;
    });

    // Every heartbeat sent while the answers pile up is answered: the reply
    // waits only behind the loop's other work, never behind the deaf host's answers.
    while (bursts == 0 && flooding) {
        std::this_thread::sleep_for(1ms);
    }
    int answered = 0;
    bool missed = false;
    do {
        if (!reader.send(heartbeat) || reader.receive(heartbeatReply.size()) != heartbeatReply) {
            missed = true;
            break;
        }
        ++answered;
        std::this_thread::sleep_for(100ms);
    } while (flooding);
    flooding = false;
    flood.join();
    EXPECT_FALSE(missed) << "after " << answered << " heartbeats answered";
    EXPECT_TRUE(ended) << "the service never ended the connection of the host that reads nothing";

    EXPECT_TRUE(m_service.waitForOutput("tcp-lif host reads nothing", sanitizer::stretched(10s))) << m_service.output();
    // The reading host is still there, and answered (at once: a host silent
    // for ten seconds would be closed by the idle rule).
    ASSERT_TRUE(reader.send(heartbeat));
    EXPECT_EQ(reader.receive(heartbeatReply.size()), heartbeatReply);
    EXPECT_TRUE(deaf.closedByPeer(sanitizer::stretched(10s)));
}
