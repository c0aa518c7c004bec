#include "support/ServiceProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(20);
}  // namespace

ServiceProcess::ServiceProcess() : ServiceProcess(Options{}) {}

ServiceProcess::ServiceProcess(Options options)
    : m_options(std::move(options)), m_outputPath((m_root.path() / "console.log").string())
{
}

ServiceProcess::~ServiceProcess()
{
    if (m_pid > 0) {
        kill();
    }
    failOnSanitizerReport();
}

void ServiceProcess::failOnSanitizerReport()
{
    if (m_outputChecked) {
        return;
    }
    m_outputChecked = true;
    static const char* const kMarks[] = {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                         "runtime error:"};
    std::ifstream in(m_outputPath);
    // The first report whole (with what follows it), enough to name the fault.
    std::string report;
    int linesLeft = 0;
    for (std::string line; std::getline(in, line) && (report.empty() || linesLeft > 0);) {
        for (const char* mark : kMarks) {
            if (report.empty() && line.find(mark) != std::string::npos) {
                linesLeft = 150;
            }
        }
        if (linesLeft > 0) {
            report += line + "\n";
            --linesLeft;
        }
    }
    if (!report.empty()) {
        ADD_FAILURE() << "the service's console holds a sanitizer report:\n" << report;
    }
}

namespace {
// Whether a TCP and a UDP socket can both bind the port on every address, as the service binds.
bool portBindsOnEveryAddress(uint16_t port)
{
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        const int fd = socket(AF_INET, type, 0);
        if (fd < 0) {
            return false;
        }
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_ANY);
        sin.sin_port = htons(port);
        const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) == 0;
        close(fd);
        if (!bound) {
            return false;
        }
    }
    return true;
}

// The ports the kernel hands out to outgoing connections and to binds on port 0.
std::pair<uint16_t, uint16_t> ephemeralRange()
{
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 32768;
    unsigned high = 60999;
    in >> low >> high;
    return {static_cast<uint16_t>(low), static_cast<uint16_t>(high)};
}

// Test programs run side by side and each picks ports: a byte lock of the port's offset in one
// shared file keeps a port to the first process that asked, for that process's life (the
// descriptor stays open, and the kernel drops the lock when the process ends however it ends).
bool reservePortAcrossProcesses(uint16_t port)
{
    static const int fd = [] {
        const auto path = std::filesystem::temp_directory_path() / "vora-test-ports.lock";
        return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }();
    if (fd < 0) {
        return true;  // no shared file: the bind check alone
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = port;
    lock.l_len = 1;
    return fcntl(fd, F_SETLK, &lock) == 0;
}

uint16_t portTheKernelNames()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin));
    socklen_t len = sizeof(sin);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len);
    close(fd);
    return ntohs(sin.sin_port);
}
}  // namespace

uint16_t ServiceProcess::freePort()
{
    // The port is free when it is asked for, not bound until the service binds it. One from the
    // kernel's ephemeral range can meanwhile become the local end of any connection on the machine
    // (the suite opens thousands), and the service then fails to bind it: ports come from below
    // that range (or above it), checked free for TCP and UDP, and each goes out once per process
    // and to one process at a time.
    static std::mutex mutex;
    static std::set<uint16_t> handedOut;
    static std::mt19937 random(std::random_device{}());
    std::lock_guard<std::mutex> lock(mutex);
    const auto [low, high] = ephemeralRange();
    const unsigned belowLow = low > 11024 ? low - 10000u : 1024u;
    const bool below = low > 2048;
    const unsigned first = below ? belowLow : high + 1u;
    const unsigned last = below ? low - 1u : 65535u;
    if (first <= last) {
        std::uniform_int_distribution<unsigned> pick(first, last);
        for (int attempt = 0; attempt < 2000; ++attempt) {
            const auto port = static_cast<uint16_t>(pick(random));
            if (handedOut.count(port) == 0 && portBindsOnEveryAddress(port) && reservePortAcrossProcesses(port)) {
                handedOut.insert(port);
                return port;
            }
        }
    }
    for (;;) {
        const uint16_t port = portTheKernelNames();
        if (handedOut.insert(port).second) {
            return port;
        }
    }
}

bool ServiceProcess::start()
{
    if (m_options.createTmp) {
        std::filesystem::create_directories(m_root.path() / "tmp");
    }
    const uint16_t port = m_options.tcpPort ? *m_options.tcpPort : freePort();

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        if (entry.rfind("VORA_ROOT=", 0) != 0 && entry.rfind("VORA_TCP_PORT=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.push_back("VORA_ROOT=" + m_root.path().string());
    env.push_back("VORA_TCP_PORT=" + std::to_string(port));
    // Several services run side by side in the tests: the HTTP server takes
    // any free port unless the test chose one.
    if (std::getenv("VORA_HTTP_PORT") == nullptr) {
        env.push_back("VORA_HTTP_PORT=0");
    }

    std::vector<std::string> args{VORA_SERVICE_BIN};
    args.insert(args.end(), m_options.args.begin(), m_options.args.end());

    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    // A restart writes the console file afresh: what the run before it reported is judged first.
    failOnSanitizerReport();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int rc = posix_spawn(&m_pid, VORA_SERVICE_BIN, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_pid = -1;
        return false;
    }
    m_outputChecked = false;
    return true;
}

std::string ServiceProcess::output() const
{
    std::ifstream in(m_outputPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ServiceProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    do {
        if (output().find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(kPoll);
    } while (Clock::now() < deadline);
    // A wait that fails because the program died looks like a hang in the output alone.
    std::cerr << "waitForOutput: \"" << text << "\" not seen; the service " << describeState() << "\n";
    return false;
}

std::string ServiceProcess::describeState() const
{
    if (m_pid <= 0) {
        return "is not running";
    }
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped by stop() or kill().
    if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
        return "is still running";
    }
    if (info.si_code == CLD_EXITED) {
        return "exited with status " + std::to_string(info.si_status);
    }
    return std::string("was killed by signal ") + std::to_string(info.si_status) + " (" + strsignal(info.si_status) +
           ")" + (info.si_code == CLD_DUMPED ? ", core dumped" : "");
}

uint16_t ServiceProcess::startUntilReady(std::chrono::milliseconds timeout)
{
    if (!start()) {
        return 0;
    }
    const uint16_t port = waitListening();
    if (port == 0 || !waitForOutput("SetDeviceParamReady, bReady=1", timeout)) {
        return 0;
    }
    return port;
}

uint16_t ServiceProcess::waitListening(std::chrono::milliseconds timeout)
{
    static const std::regex listening("tcp-lif host listener on port ([0-9]+)");
    const auto deadline = Clock::now() + timeout;
    do {
        std::smatch match;
        const std::string text = output();
        if (std::regex_search(text, match, listening)) {
            // The listener is bound before the line is written; give the loop
            // its start-up work before the caller connects.
            if (waitForOutput("setDevicesStartUpStepStatus, step:1, status:0",
                              std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))) {
                return static_cast<uint16_t>(std::stoi(match[1]));
            }
            return 0;
        }
        std::this_thread::sleep_for(kPoll);
    } while (Clock::now() < deadline);
    return 0;
}

int ServiceProcess::stop(std::chrono::milliseconds timeout, int stopSignal)
{
    if (m_pid <= 0) {
        return -1;
    }
    ::kill(m_pid, stopSignal);
    const auto deadline = Clock::now() + timeout;
    do {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            failOnSanitizerReport();
            if (WIFSIGNALED(status)) {
                std::cerr << "stop: the service was killed by signal " << WTERMSIG(status) << " ("
                          << strsignal(WTERMSIG(status)) << ")\n";
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(kPoll);
    } while (Clock::now() < deadline);
    std::cerr << "stop: the service did not end within " << timeout.count() << " ms\n";
    return -1;
}

void ServiceProcess::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        failOnSanitizerReport();
    }
}

HostConnection::HostConnection(uint16_t port)
{
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(port);
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0) {
        close(m_fd);
        m_fd = -1;
        return;
    }
    int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

HostConnection::~HostConnection()
{
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool HostConnection::send(const std::vector<uint8_t>& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<uint8_t> HostConnection::receive(std::size_t count, std::chrono::milliseconds timeout)
{
    std::vector<uint8_t> result;
    const auto deadline = Clock::now() + timeout;
    while (result.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd pfd{m_fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        uint8_t buffer[4096];
        const ssize_t n = recv(m_fd, buffer, std::min(sizeof(buffer), count - result.size()), 0);
        if (n <= 0) {
            break;
        }
        result.insert(result.end(), buffer, buffer + n);
    }
    return result;
}

bool HostConnection::silentFor(std::chrono::milliseconds window)
{
    pollfd pfd{m_fd, POLLIN, 0};
    return poll(&pfd, 1, static_cast<int>(window.count())) == 0;
}
