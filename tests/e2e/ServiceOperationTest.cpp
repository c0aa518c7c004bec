// The service as an operator runs it: stopped by SIGTERM as init systems do,
// facing a host that never reads, and with real-time priority on the event
// loop thread alone.
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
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
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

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
// otherwise hold for it (a sanitizer build answers ten times slower).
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

    // Sends `bytes` unless the connection has ended; false once it has (or
    // when the service stops taking bytes for longer than `patience`).
    bool send(const Bytes& bytes, std::chrono::milliseconds patience)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            pollfd writable{m_fd, POLLOUT, 0};
            if (poll(&writable, 1, static_cast<int>(patience.count())) != 1 || (writable.revents & POLLOUT) == 0) {
                return false;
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
    CDeafHost deaf(m_port);
    ASSERT_TRUE(deaf.connected());
    HostConnection reader(m_port);
    const Bytes heartbeat = {0x99, 0x99, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04};
    const Bytes heartbeatReply = {0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        // Large answers (the basic information, 308 bytes), many queries a send.
        Bytes burst;
        for (int i = 0; i < 64; ++i) {
            const Bytes query = queryFrame(0x0060, 0x00, static_cast<uint16_t>(i));
            burst.insert(burst.end(), query.begin(), query.end());
        }
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while (flooding && std::chrono::steady_clock::now() < deadline && deaf.send(burst, 5s)) {
        }
        flooding = false;
    });

    int answered = 0;
    int missed = 0;
    while (flooding) {
        ASSERT_TRUE(reader.send(heartbeat));
        if (reader.receive(heartbeatReply.size(), 5s) == heartbeatReply) {
            ++answered;
        } else {
            ++missed;
        }
        std::this_thread::sleep_for(100ms);
    }
    flood.join();
    // The reading host is still there, and answered (at once: a host silent
    // for ten seconds would be closed by the idle rule).
    ASSERT_TRUE(reader.send(heartbeat));
    EXPECT_EQ(reader.receive(heartbeatReply.size(), 5s), heartbeatReply);
    EXPECT_GT(answered, 0);
    EXPECT_EQ(missed, 0);

    // The queries read before the flood stopped are answered first: about 14,000 of them (4 MiB of
    // answers) before the bound is passed, a few seconds here and a minute under a sanitizer.
    EXPECT_TRUE(m_service.waitForOutput("tcp-lif host reads nothing", sanitizer::stretched(90s))) << m_service.output();
    EXPECT_TRUE(deaf.closedByPeer(sanitizer::stretched(10s)));
}
