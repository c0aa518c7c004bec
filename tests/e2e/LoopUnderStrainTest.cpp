// The event loop of the whole program when the machine refuses it something: out of descriptors,
// the loop pauses accepting instead of spinning on the listener, says so once, and still answers
// the hosts it has.
#include "support/SanitizerSlowdown.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

const Bytes kHeartbeat{0x99, 0x99, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04};
const Bytes kHeartbeatReply{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

// Processor time (user and system) a thread of `pid` has used, in seconds.
std::optional<double> threadCpuSeconds(pid_t pid, pid_t tid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces: the fields are counted from its closing one.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    // Fields 3 (state) to 13, then utime and stime (14, 15).
    for (int i = 3; i <= 13; ++i) {
        fields >> field;
    }
    if (!(fields >> utime >> stime)) {
        return std::nullopt;
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Entries of a directory of /proc/<pid>: its descriptors ("fd") or its threads ("task").
std::size_t processEntries(pid_t pid, const char* which)
{
    std::size_t count = 0;
    if (DIR* entries = opendir(("/proc/" + std::to_string(pid) + "/" + which).c_str())) {
        while (const dirent* entry = readdir(entries)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(entries);
    }
    return count;
}

std::size_t openDescriptors(pid_t pid)
{
    return processEntries(pid, "fd");
}

// Waits (bounded) until the service's threads have kept their number for a second: the start's own
// threads have come and gone (the raw frame sender's ends at once where the machine has no FPGA
// interface). A thread that ends at the descriptor limit is no part of what the test looks at, and a
// sanitized build checks the end with a descriptor of its own that it would not get.
void waitUntilSettled(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + sanitizer::stretched(std::chrono::seconds(20));
    std::size_t last = processEntries(pid, "task");
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline &&
           std::chrono::steady_clock::now() - since < sanitizer::stretched(std::chrono::seconds(1))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (const std::size_t now = processEntries(pid, "task"); now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        }
    }
}

// A connect that does not wait for the handshake: past the service's backlog it would.
int startConnect(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    return fd;
}

std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// The service's descriptor limit, lowered for the test and put back at its end.
class ScopedDescriptorLimit {
public:
    ScopedDescriptorLimit(pid_t pid, rlim_t soft) : m_pid(pid)
    {
        rlimit old{};
        m_set = prlimit(m_pid, RLIMIT_NOFILE, nullptr, &old) == 0;
        if (m_set) {
            m_old = old;
            const rlimit wanted{soft, old.rlim_max};
            m_set = prlimit(m_pid, RLIMIT_NOFILE, &wanted, nullptr) == 0;
        }
    }
    ~ScopedDescriptorLimit() { restore(); }
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;

    bool set() const { return m_set; }
    void restore()
    {
        if (m_set) {
            prlimit(m_pid, RLIMIT_NOFILE, &m_old, nullptr);
            m_set = false;
        }
    }

private:
    pid_t m_pid;
    rlimit m_old{};
    bool m_set = false;
};
}  // namespace

TEST(LoopUnderStrain, AtTheDescriptorLimitTheLoopPausesAcceptingSaysSoOnceAndStillAnswers)
{
    if (sanitizer::kTypeCheckNeedsDescriptors) {
        GTEST_SKIP() << "the sanitizer's type check stops a service that has no descriptor left";
    }
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening(sanitizer::stretched(20s));
    ASSERT_NE(port, 0) << service.output();
    waitUntilSettled(service.pid());
    HostConnection kept(port);
    ASSERT_TRUE(kept.send(kHeartbeat));
    ASSERT_EQ(kept.receive(8), kHeartbeatReply);

    // A few descriptors to spare, then four hundred hosts: most of them find none left.
    ScopedDescriptorLimit limit(service.pid(), openDescriptors(service.pid()) + 16);
    ASSERT_TRUE(limit.set()) << "the test cannot lower the service's descriptor limit";
    std::vector<int> hosts;
    for (int i = 0; i < 400; ++i) {
        hosts.push_back(startConnect(port));
    }
    ASSERT_TRUE(service.waitForOutput("Error from accept() call", sanitizer::stretched(20s))) << service.output();

    // Five seconds at the limit: a loop spinning on the listener would use all of them.
    const std::optional<double> before = threadCpuSeconds(service.pid(), service.pid());
    std::this_thread::sleep_for(5s);
    const std::optional<double> after = threadCpuSeconds(service.pid(), service.pid());
    ASSERT_TRUE(before && after);
    RecordProperty("loop_cpu_ms_in_5s", std::to_string(int((*after - *before) * 1000)));
    EXPECT_LT(*after - *before, 0.5) << "seconds of processor time the loop used in 5 s at the limit";

    // The hosts it had are still answered, and the refusal was said once.
    ASSERT_TRUE(kept.send(kHeartbeat));
    EXPECT_EQ(kept.receive(8), kHeartbeatReply);
    EXPECT_EQ(occurrences(service.output(), "Error from accept() call"), 1u) << service.output().substr(0, 20000);

    // Descriptors again: accepting resumes by itself.
    limit.restore();
    for (int fd : hosts) {
        close(fd);
    }
    HostConnection later(port);
    ASSERT_TRUE(later.connected());
    ASSERT_TRUE(later.send(kHeartbeat));
    EXPECT_EQ(later.receive(8, sanitizer::stretched(10s)), kHeartbeatReply);
    EXPECT_EQ(service.stop(), 0);
}
