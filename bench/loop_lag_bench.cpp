// The event loop of the whole program under load: the service runs as its own process against the
// demo chassis (the chassis simulator on the loopback FPGA link, screen 0 with 96 layers), and 1,
// 16 and 64 hosts send heartbeats over loopback TCP in rounds while one further host keeps
// changing the screen's layers (0x1027/0x05 rebuilding all 96, two layouts in turn, each waited
// for at the chassis). A minimal epoll server, a process of its own pinned to the same cores as
// the service, answers the same rounds in turn with the service, the floor the machine allows at
// that moment. Printed side by side per case: answers per second, p50, p99.9 and the latest
// answer; then the service's loop-lag windows (its probe's histogram and longest callback) at
// idle and under each load. These rounds are as fast as answered: each host sends its next
// heartbeat when its last answer is in, so the loop never rests.
//
// Two further cases:
// - A query beside busy hosts: 0, 1 and 8 hosts each send 20 rebuilds of the 96 layers at once,
//   then one more host sends a single query (0x0001 for 0x0060, the 308-byte basic information);
//   the time from its send to its whole answer.
// - Paced heartbeats: 64 hosts each sending 100 and 500 heartbeats a second, and 16 hosts 1,000 a
//   second, on a fixed schedule whatever the answers do (as hosts send them), the layer changer
//   running as above; p50, p99.9 and the latest answer of both servers.
//
// - Mixed load: hosts sending link checks (0x00AB, paced), hosts sending paced heartbeats, the
//   layer changer and a host on the external serial line (a pseudo-terminal) sending paced
//   queries, all at once; the heartbeats' and the serial answers' p50, p99.9 and latest answer,
//   and the loop's windows (how late its probe fired, and its longest callback), paced as hosts
//   send, not as fast as answered.
//
// - Another host's small answer beside hosts that take their answers slowly or not at all: 8
//   hosts each reading a 16 MiB quick file at 16 KiB per 40 ms, then 32 local connections that each
//   send 190 queries for the 19.9-KB station-logo answer (0x0001 for 0x0005) and never read; the
//   time from a further host's query (0x0001 for 0x0060) to its whole answer, as fast as answered.
//
//   taskset -c 4,5 build-bench/bench/loop_lag_bench
//   VORA_BENCH_SERVER_CPUS=2,3   cores of the service and the minimal server (default 2,3)
//   VORA_BENCH_SECONDS=<n>       seconds per case (default 6; the mixed load runs 3 windows)
//   VORA_BENCH_RUNS=<n>          runs of each case, service and minimal server in turn (default 5)
//   VORA_BENCH_CASES=mixed       the mixed load only (default: every case); =output the small
//                                answer beside slow and never-reading hosts only
//   VORA_BENCH_LAG_WINDOW_MS=<n> the service's loop-lag window (default 2000; 5000 for the mixed load only)
//   VORA_BENCH_SERIAL_PER_SECOND=<n> the mixed load's queries a second on the serial line (default 20)
#include "HeartbeatHosts.h"
#include "ScreenServiceBench.h"
#include "support/QueryFrame.h"
#include "support/QuickFileHost.h"
#include "support/ScopedSysRoot.h"
#include "tests/platform/serial/PtyPair.h"

#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace heartbeatbench;
using screenbench::Bytes;
using namespace std::chrono_literals;

int g_lagWindowMs = 2000;

int envInt(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text == nullptr ? fallback : std::max(1, std::atoi(text));
}

cpu_set_t serverCpus()
{
    const char* text = std::getenv("VORA_BENCH_SERVER_CPUS");
    std::stringstream list(text == nullptr ? "2,3" : text);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::string cpu; std::getline(list, cpu, ',');) {
        CPU_SET(std::atoi(cpu.c_str()), &set);
    }
    return set;
}

// Every thread of process `pid` onto `cpus` (threads made later inherit it from their maker).
void pinProcess(pid_t pid, const cpu_set_t& cpus)
{
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(folder.c_str());
    if (tasks == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(tasks)) {
        const pid_t tid = std::atoi(entry->d_name);
        if (tid > 0) {
            sched_setaffinity(tid, sizeof(cpus), &cpus);
        }
    }
    closedir(tasks);
}

// The minimal epoll server in a child process of its own, forked before this process starts any
// thread.
class CFloorServerProcess {
public:
    CFloorServerProcess()
    {
        int toParent[2];
        int toChild[2];
        if (pipe(toParent) != 0 || pipe(toChild) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(toParent[0]);
            close(toChild[1]);
            {
                CMinimalEpollServer server;
                const uint16_t port = server.port();
                [[maybe_unused]] const ssize_t written = write(toParent[1], &port, sizeof(port));
                char byte;
                // Serves until the parent closes its end (or dies).
                [[maybe_unused]] const ssize_t read = ::read(toChild[0], &byte, 1);
            }
            _exit(0);
        }
        close(toParent[1]);
        close(toChild[0]);
        m_stopFd = toChild[1];
        if (::read(toParent[0], &m_port, sizeof(m_port)) != sizeof(m_port)) {
            m_port = 0;
        }
        close(toParent[0]);
    }
    ~CFloorServerProcess()
    {
        if (m_pid > 0) {
            close(m_stopFd);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CFloorServerProcess(const CFloorServerProcess&) = delete;
    CFloorServerProcess& operator=(const CFloorServerProcess&) = delete;

    uint16_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_stopFd = -1;
    uint16_t m_port = 0;
};

// The service with screen 0 holding 96 layers, the chassis simulator it drives, and the host that
// changes the layers.
struct CLoopLagRig : screenbench::ScreenRig {
    CLoopLagRig()
    {
        if (!startWithScreen()) {
            return;
        }
        watch->arm();
        if (!host->send(pushframes::hostFrame(0x1027, 0x01, 2, screenbench::layerList(320))) || !watch->wait(10s)) {
            error = "the 96 layers were not added";
            return;
        }
        ready = true;
    }
};

// Keeps rebuilding the screen's layers, one command at a time, each waited for at the chassis.
class CLayerChanger {
public:
    explicit CLayerChanger(CLoopLagRig& rig) : m_rig(rig)
    {
        // A connection of its own each time: the service closes a host silent for 10 s, as the
        // last changer's host may have been while the other cases ran.
        m_rig.host = std::make_unique<HostConnection>(m_rig.service.waitListening());
        m_thread = std::thread([this] { run(); });
    }
    ~CLayerChanger()
    {
        m_stop = true;
        m_thread.join();
    }
    CLayerChanger(const CLayerChanger&) = delete;
    CLayerChanger& operator=(const CLayerChanger&) = delete;

    int commands() const { return m_commands; }
    // Commands whose last frame did not reach the chassis within 10 s.
    int missed() const { return m_missed; }

private:
    void run()
    {
        const Bytes commands[2] = {pushframes::hostFrame(0x1027, 0x05, 3, screenbench::layerList(300)),
                                   pushframes::hostFrame(0x1027, 0x05, 4, screenbench::layerList(310))};
        while (!m_stop) {
            m_rig.watch->arm();
            if (!m_rig.host->send(commands[s_turn++ % 2])) {
                return;
            }
            if (m_rig.watch->wait(10s)) {
                ++m_commands;
            } else {
                ++m_missed;
            }
        }
    }

    // Across changers: a changer that began with the layout the last one ended on would change nothing.
    static inline std::size_t s_turn = 0;
    CLoopLagRig& m_rig;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_commands{0};
    std::atomic<int> m_missed{0};
    std::thread m_thread;
};

struct SCaseResult {
    double rate = 0;  // answers per second
    int64_t p50 = 0, p999 = 0, max = 0;
    bool ok = false;
};

SCaseResult heartbeatCase(uint16_t port, int hosts, std::chrono::seconds duration)
{
    SCaseResult result;
    CHeartbeatHosts clients(port, hosts);
    if (!clients.connected()) {
        return result;
    }
    for (int i = 0; i < 20; ++i) {
        if (!clients.round(nullptr)) {
            return result;
        }
    }
    std::vector<int64_t> latencies;
    const Clock::time_point start = Clock::now();
    Clock::time_point now = start;
    while (now - start < duration) {
        if (!clients.round(&latencies)) {
            return result;
        }
        now = Clock::now();
    }
    std::sort(latencies.begin(), latencies.end());
    result.rate = double(latencies.size()) / std::chrono::duration<double>(now - start).count();
    result.p50 = percentile(latencies, 0.50) / 1000;
    result.p999 = percentile(latencies, 0.999) / 1000;
    result.max = latencies.empty() ? 0 : latencies.back() / 1000;
    result.ok = true;
    return result;
}

// ---- A query beside busy hosts

struct SQueryResult {
    int64_t us = 0;  // from the query's send to its whole answer
    bool ok = false;
};

// `busyHosts` hosts each send 20 rebuilds of screen 0's 96 layers (and a query behind them, to know
// when they are done); once their bytes are sent, another host's single query is timed.
SQueryResult queryBesideBusyHosts(uint16_t port, int busyHosts)
{
    constexpr int kRebuilds = 20;
    SQueryResult result;
    HostConnection asker(port);
    std::vector<std::unique_ptr<HostConnection>> busy;
    for (int h = 0; h < busyHosts; ++h) {
        busy.push_back(std::make_unique<HostConnection>(port));
        if (!busy.back()->connected()) {
            return result;
        }
    }
    if (!asker.connected()) {
        return result;
    }
    std::vector<std::thread> senders;
    std::atomic<int> sent{0};
    for (int h = 0; h < busyHosts; ++h) {
        senders.emplace_back([&, h] {
            Bytes stream;
            for (int k = 0; k < kRebuilds; ++k) {
                // Every rebuild changes the layers, whichever host's ran before it.
                const Bytes frame =
                    pushframes::hostFrame(0x1027, 0x05, static_cast<uint16_t>(k),
                                          screenbench::layerList(static_cast<uint32_t>(340 + 20 * h + 10 * (k % 2))));
                stream.insert(stream.end(), frame.begin(), frame.end());
            }
            const Bytes done = queryFrame(0x7FFF, 0x00, 0x7FFF);
            stream.insert(stream.end(), done.begin(), done.end());
            if (busy[std::size_t(h)]->send(stream)) {
                ++sent;
            }
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    if (sent != busyHosts) {
        return result;
    }
    const Clock::time_point start = Clock::now();
    if (!asker.send(queryFrame(0x0060, 0x00, 7))) {
        return result;
    }
    const Bytes answer = asker.receive(8 + 300, 60s);
    result.us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    result.ok = answer.size() == 8 + 300;
    // The next run starts on an idle thread.
    for (const auto& host : busy) {
        result.ok = result.ok && host->receive(8, 60s).size() == 8;
    }
    return result;
}

// ---- Another host's small answer beside slow and never-reading hosts

// The time from a query for the 308-byte basic information (0x0001 for 0x0060) to its whole answer.
SQueryResult timedSmallQuery(uint16_t port)
{
    SQueryResult result;
    HostConnection asker(port);
    const Clock::time_point start = Clock::now();
    if (!asker.connected() || !asker.send(queryFrame(0x0060, 0x00, 7))) {
        return result;
    }
    const Bytes answer = asker.receive(8 + 300, 60s);
    result.us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    result.ok = answer.size() == 8 + 300;
    return result;
}

// `readers` hosts each read the whole quick file of `screen` (`size` bytes) at 16 KiB per 40 ms;
// once each has its first packet, another host's small query is timed.
SQueryResult smallAnswerBesideSlowReaders(uint16_t port, uint8_t screen, uint32_t size, int readers)
{
    std::vector<std::unique_ptr<quickfilehost::PacedReader>> slow;
    for (int r = 0; r < readers; ++r) {
        slow.push_back(std::make_unique<quickfilehost::PacedReader>(port, 128 * 1024));
        if (!slow.back()->send(
                pushframes::hostFrame(0x0008, 0x04, uint16_t(300 + r), quickfilehost::record(screen, 0, size)))) {
            return {};
        }
        slow.back()->start(16 * 1024, 40ms);
    }
    const Clock::time_point deadline = Clock::now() + 60s;
    for (const auto& reader : slow) {
        while (reader->total() == 0 && !reader->done() && Clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
    }
    const SQueryResult result = timedSmallQuery(port);
    for (const auto& reader : slow) {
        reader->hurry();
    }
    return result;
}

// 32 local connections each send 190 queries for the station-logo answer and read nothing; once
// their answers have had 500 ms to pile up, another host's small query is timed.
SQueryResult smallAnswerBesideDeafHosts(uint16_t port, const CChassis& chassis)
{
    Bytes cards = {static_cast<uint8_t>(chassis.slots.size()), 0, 0, 0};
    for (const auto& [slot, card] : chassis.slots) {
        cards.insert(cards.end(), {uint8_t(slot), uint8_t(slot >> 8), card.boardType, 0});
    }
    Bytes flood;
    for (uint16_t i = 0; i < 190; ++i) {
        Bytes query = queryFrameCarrying(0x0005, i, cards);
        query[9] = 0x40;  // the large answer, in answer packets
        flood.insert(flood.end(), query.begin(), query.end());
    }
    std::vector<int> deaf;
    for (int d = 0; d < 32; ++d) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            break;
        }
        deaf.push_back(fd);
        static_cast<void>(::send(fd, flood.data(), flood.size(), MSG_NOSIGNAL));
    }
    std::this_thread::sleep_for(500ms);
    const SQueryResult result = deaf.size() == 32 ? timedSmallQuery(port) : SQueryResult{};
    for (const int fd : deaf) {
        ::close(fd);
    }
    return result;
}

// Creates a net-port screen with a quick file of `size` bytes; its id, or -1.
int screenWithQuickFile(uint16_t port, uint32_t size)
{
    HostConnection host(port);
    if (!host.send(netportroad::createScreen())) {
        return -1;
    }
    const Bytes created = netportroad::receiveFrame(host);
    if (created.size() != 36) {
        return -1;
    }
    const auto screen = uint8_t(lebytes::le(created, 16, 4));
    const Bytes head(4096, 0x5A);
    if (!host.send(pushframes::hostFrame(0x0008, 0x02, 3, quickfilehost::record(screen, 0, 4096, size, head))) ||
        !quickfilehost::waitForFile(host, screen, size)) {
        return -1;
    }
    return screen;
}

// ---- Paced heartbeats

// `hosts` hosts each sending `perSecond` heartbeats a second on a fixed schedule (host i of n at
// i/n of each period), whatever the answers do; each answer's latency from its own send.
SCaseResult pacedCase(uint16_t port, int hosts, int perSecond, std::chrono::seconds duration, int64_t* unanswered)
{
    SCaseResult result;
    CLoopbackHosts clients(port, hosts);
    if (!clients.connected()) {
        return result;
    }
    const std::vector<int>& fds = clients.fds();
    std::vector<std::deque<Clock::time_point>> waiting(fds.size());
    std::vector<std::size_t> received(fds.size(), 0);
    std::vector<int64_t> latencies;
    latencies.reserve(std::size_t(hosts) * std::size_t(perSecond) * std::size_t(duration.count()));
    const std::chrono::nanoseconds period(1000000000LL / perSecond);
    const Clock::time_point start = Clock::now() + 20ms;
    const Clock::time_point end = start + duration;
    int64_t round = 0;
    std::size_t host = 0;
    Clock::time_point next = start;
    std::size_t outstanding = 0;
    std::array<epoll_event, 64> events{};
    for (;;) {
        Clock::time_point now = Clock::now();
        while (next <= now && next < end) {
            if (send(fds[host], kHeartbeat.data(), kHeartbeat.size(), MSG_NOSIGNAL) != ssize_t(kHeartbeat.size())) {
                return result;
            }
            waiting[host].push_back(Clock::now());
            ++outstanding;
            if (++host == fds.size()) {
                host = 0;
                ++round;
            }
            next = start + round * period + period * int64_t(host) / int64_t(fds.size());
        }
        if (next >= end && (outstanding == 0 || now > end + 5s)) {
            break;
        }
        // The sends are paced to the microsecond: closer than a millisecond to the next one, the
        // answers are polled.
        const auto untilNext = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        const int timeout = next >= end ? 100 : int(std::max<int64_t>(0, untilNext - 1));
        const int count = epoll_wait(clients.epollFd(), events.data(), int(events.size()), timeout);
        now = Clock::now();
        for (int e = 0; e < count; ++e) {
            const std::size_t i = events[std::size_t(e)].data.u32;
            std::array<uint8_t, 4096> answers{};
            const ssize_t n = recv(fds[i], answers.data(), answers.size(), MSG_DONTWAIT);
            if (n <= 0) {
                continue;
            }
            received[i] += std::size_t(n);
            while (received[i] >= kHeartbeatReply.size() && !waiting[i].empty()) {
                received[i] -= kHeartbeatReply.size();
                latencies.push_back(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(now - waiting[i].front()).count());
                waiting[i].pop_front();
                --outstanding;
            }
        }
    }
    *unanswered = int64_t(outstanding);
    std::sort(latencies.begin(), latencies.end());
    result.rate = double(latencies.size()) / std::chrono::duration<double>(duration).count();
    result.p50 = percentile(latencies, 0.50) / 1000;
    result.p999 = percentile(latencies, 0.999) / 1000;
    result.max = latencies.empty() ? 0 : latencies.back() / 1000;
    result.ok = outstanding == 0;
    return result;
}

// ---- Mixed load

// `hosts` connections each sending `perSecond` link checks (0x00AB00) a second on a fixed schedule,
// on a thread of their own; whatever comes back is read and counted.
class CLinkCheckHosts {
public:
    CLinkCheckHosts(uint16_t port, int hosts, int perSecond) : m_hosts(port, hosts), m_perSecond(perSecond)
    {
        if (m_hosts.connected()) {
            m_thread = std::thread([this] { run(); });
        }
    }
    ~CLinkCheckHosts()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    CLinkCheckHosts(const CLinkCheckHosts&) = delete;
    CLinkCheckHosts& operator=(const CLinkCheckHosts&) = delete;

    bool connected() const { return m_hosts.connected(); }
    int64_t sent() const { return m_sent; }
    int64_t receivedBytes() const { return m_received; }

private:
    void run()
    {
        const std::vector<int>& fds = m_hosts.fds();
        const std::chrono::nanoseconds period(1000000000LL / m_perSecond);
        Clock::time_point next = Clock::now();
        uint16_t sn = 0;
        std::array<uint8_t, 4096> answers{};
        while (!m_stop) {
            for (int fd : fds) {
                const Bytes check = pushframes::hostFrame(0x00ab, 0x00, sn++, {0});
                if (::send(fd, check.data(), check.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(check.size())) {
                    ++m_sent;
                }
            }
            for (int fd : fds) {
                for (ssize_t n; (n = recv(fd, answers.data(), answers.size(), MSG_DONTWAIT)) > 0;) {
                    m_received += n;
                }
            }
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    CLoopbackHosts m_hosts;
    const int m_perSecond;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_sent{0};
    std::atomic<int64_t> m_received{0};
    std::thread m_thread;
};

// A host on the external serial line, a pseudo-terminal the service opens as its line 4: while a run
// is set, `perSecond` queries (0x0001 for 0x0060) a second on a fixed schedule, on a thread of its
// own, whatever the answers do; each answer's latency from its own query's send, counted to the
// run that sent the query. The line's frames are handled on the host-frame thread in turn with the
// TCP hosts' commands, so each answer waits for what that thread is doing. One host serves every
// run and reads on between them: an answer does not name its query, so answers are taken in the
// order the queries went, and a run's late answers are not taken for the next run's.
class CSerialLineHost {
public:
    CSerialLineHost(const PtyPair& line, int perSecond, int runs)
        : m_line(line), m_perSecond(perSecond), m_runs(std::size_t(runs) + 1)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~CSerialLineHost() { finish(); }
    CSerialLineHost(const CSerialLineHost&) = delete;
    CSerialLineHost& operator=(const CSerialLineHost&) = delete;

    // Sends the queries of run `run` (1 on) from now; 0 sends none.
    void setRun(int run) { m_run = run; }
    // Sends no more and waits (at most 120 s) for the answers still due.
    void finish()
    {
        m_run = 0;
        m_finish = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    struct SRun {
        std::vector<int64_t> latencies;  // ns, sorted after finish()
        int64_t sent = 0;
        int64_t answeredWhileSending = 0;  // answers that came while this run sent
    };
    // After finish().
    const SRun& result(int run) const { return m_runs.at(std::size_t(run)); }
    int64_t unanswered(int run) const
    {
        const SRun& r = result(run);
        return r.sent - int64_t(r.latencies.size());
    }
    // Bytes that did not read as answer frames, or came with no query waiting.
    int64_t strayBytes() const { return m_stray; }

private:
    struct SWaiting {
        Clock::time_point sent;
        int run;
    };

    void run()
    {
        const std::chrono::nanoseconds period(1000000000LL / m_perSecond);
        Clock::time_point next = Clock::now();
        Clock::time_point finishedAt{};
        Bytes received;
        uint16_t sn = 0;
        int sending = 0;
        for (;;) {
            Clock::time_point now = Clock::now();
            const int run = m_run;
            if (run != sending) {
                sending = run;
                next = now;
            }
            if (sending > 0 && next <= now) {
                if (!m_line.send(queryFrame(0x0060, 0x00, sn++))) {
                    break;
                }
                m_waiting.push_back({Clock::now(), sending});
                ++m_runs[std::size_t(sending)].sent;
                next += period;
            }
            if (m_finish && finishedAt == Clock::time_point{}) {
                finishedAt = now;
            }
            if (m_finish && (m_waiting.empty() || now - finishedAt > 120s)) {
                break;
            }
            const auto untilNext = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
            pollfd ready{m_line.master(), POLLIN, 0};
            if (::poll(&ready, 1, sending == 0 ? 50 : int(std::max<int64_t>(0, untilNext))) <= 0) {
                continue;
            }
            std::array<uint8_t, 4096> chunk{};
            const ssize_t n = ::read(m_line.master(), chunk.data(), chunk.size());
            if (n <= 0) {
                continue;
            }
            now = Clock::now();
            received.insert(received.end(), chunk.begin(), chunk.begin() + n);
            takeAnswers(received, now, sending);
        }
        for (SRun& r : m_runs) {
            std::sort(r.latencies.begin(), r.latencies.end());
        }
    }

    // Every whole answer frame at the front of `received` (8-byte head, its whole length in bytes 3-4)
    // answers the oldest query still waiting.
    void takeAnswers(Bytes& received, Clock::time_point now, int sending)
    {
        std::size_t at = 0;
        while (received.size() - at >= 8) {
            const std::size_t length = std::size_t(received[at + 3]) | std::size_t(received[at + 4]) << 8;
            if (length < 8) {
                m_stray += int64_t(received.size() - at);
                at = received.size();
                break;
            }
            if (received.size() - at < length) {
                break;
            }
            at += length;
            if (m_waiting.empty()) {
                m_stray += int64_t(length);
                continue;
            }
            SRun& r = m_runs[std::size_t(m_waiting.front().run)];
            r.latencies.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_waiting.front().sent).count());
            if (m_waiting.front().run == sending) {
                ++r.answeredWhileSending;
            }
            m_waiting.pop_front();
        }
        received.erase(received.begin(), received.begin() + std::ptrdiff_t(at));
    }

    const PtyPair& m_line;
    const int m_perSecond;
    std::atomic<int> m_run{0};
    std::atomic<bool> m_finish{false};
    std::deque<SWaiting> m_waiting;
    std::vector<SRun> m_runs;
    int64_t m_stray = 0;
    std::thread m_thread;
};

// The loop-lag windows the service logged since `from` (an offset into its output).
std::vector<std::string> lagWindows(const std::string& output, std::size_t from)
{
    std::vector<std::string> windows;
    const std::string mark = "event loop ";
    for (std::size_t at = output.find(mark, from); at != std::string::npos; at = output.find(mark, at + 1)) {
        const std::size_t end = output.find('\n', at);
        const std::string line = output.substr(at + mark.size(), end - at - mark.size());
        if (line.find(" samples over ") != std::string::npos) {
            windows.push_back(line);
        }
    }
    return windows;
}

void printWindows(const char* title, const std::vector<std::string>& windows)
{
    std::printf("  loop lag, %s:\n", title);
    for (const std::string& window : windows) {
        std::printf("    %s\n", window.c_str());
    }
}
}  // namespace

int main()
{
    // Forked first, while this process has no thread that could hold a lock in the child.
    CFloorServerProcess floor;
    if (floor.port() == 0) {
        std::fprintf(stderr, "minimal server did not start\n");
        return 1;
    }
    ::setenv("VORA_HTTP_PORT", "0", 0);
    ::setenv("VORA_FPGA_IFACE", "vora-none0", 0);
    const char* cases = std::getenv("VORA_BENCH_CASES");
    const bool mixedOnly = cases != nullptr && std::string(cases) == "mixed";
    const bool outputOnly = cases != nullptr && std::string(cases) == "output";
    g_lagWindowMs = envInt("VORA_BENCH_LAG_WINDOW_MS", mixedOnly ? 5000 : 2000);
    ::setenv("VORA_LOOP_LAG_WINDOW_MS", std::to_string(g_lagWindowMs).c_str(), 1);
    const cpu_set_t cpus = serverCpus();
    pinProcess(floor.pid(), cpus);

    // The service's device nodes in a folder of the benchmark's own, the machine's /proc and /sys
    // behind them: its external serial line (ttyS4) is a pseudo-terminal whose far end the mixed
    // load's serial host plays, and no device of the machine is opened.
    PtyPair line;
    if (!line.valid()) {
        std::fprintf(stderr, "no pseudo-terminal for the serial line\n");
        return 1;
    }
    ScopedSysRoot sysRoot;
    line.linkAs(sysRoot.path(), "/dev/ttyS4");
    std::error_code linkError;
    std::filesystem::create_directory_symlink("/proc", sysRoot.path() / "proc", linkError);
    std::filesystem::create_directory_symlink("/sys", sysRoot.path() / "sys", linkError);

    CLoopLagRig rig;
    if (!rig.ready) {
        std::fprintf(stderr, "rig: %s\n", rig.error.c_str());
        return 1;
    }
    if (!rig.service.waitForOutput("com=4")) {
        std::fprintf(stderr, "the service did not open the serial line (service %s)\n",
                     rig.service.describeState().c_str());
        return 1;
    }
    pinProcess(rig.service.pid(), cpus);
    const uint16_t servicePort = rig.service.waitListening();
    const std::chrono::seconds seconds(envInt("VORA_BENCH_SECONDS", 6));
    const int runs = envInt("VORA_BENCH_RUNS", 5);
    // 20 a second: about 6 KB/s of queries and answers, within what a 115,200-baud line carries.
    const int serialPerSecond = envInt("VORA_BENCH_SERIAL_PER_SECOND", 20);

    if (outputOnly || !mixedOnly) {
        constexpr uint32_t kFileSize = 16u << 20;
        const int screen = screenWithQuickFile(servicePort, kFileSize);
        std::string chassisError;
        const std::optional<CChassis> chassis =
            CChassis::loadFile(VORA_SOURCE_DIR "/sim/chassis/device35.json", &chassisError);
        if (screen < 0 || !chassis) {
            std::fprintf(stderr, "no quick file or chassis for the output case (service %s)\n",
                         rig.service.describeState().c_str());
            return 1;
        }
        std::printf(
            "\nanother host's small answer (0x0060, 308 bytes) beside hosts that take their answers slowly "
            "or not at all, as fast as answered\n");
        std::printf("%-42s | %s\n", "beside", "the small answer after (ms), per run");
        const auto row = [&](const char* title, const std::function<SQueryResult()>& measure) {
            std::printf("%-42s |", title);
            for (int run = 1; run <= runs; ++run) {
                const SQueryResult query = measure();
                if (query.ok) {
                    std::printf(" %8.1f", double(query.us) / 1000.0);
                } else {
                    std::printf("  (none)");
                }
                std::fflush(stdout);
                // The next run starts once the hosts of this one are gone and their answers with them.
                std::this_thread::sleep_for(2s);
            }
            std::printf("\n");
        };
        row("nothing", [&] { return timedSmallQuery(servicePort); });
        row("8 quick-file readers, 16 KiB per 40 ms",
            [&] { return smallAnswerBesideSlowReaders(servicePort, uint8_t(screen), kFileSize, 8); });
        row("32 local connections that never read", [&] { return smallAnswerBesideDeafHosts(servicePort, *chassis); });
        if (outputOnly) {
            return 0;
        }
    }

    std::size_t from = rig.service.output().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * g_lagWindowMs + 500));
    printWindows("idle (demo chassis live, no host)", lagWindows(rig.service.output(), from));

    std::printf(
        "\nmixed load: 8 hosts with 100 link checks a second each, 16 hosts with 100 paced heartbeats a "
        "second each, the layer changer, %d queries a second on the serial line\n",
        serialPerSecond);
    const int mixedRuns = mixedOnly ? runs : 1;
    CSerialLineHost serial(line, serialPerSecond, mixedRuns);
    for (int run = 1; run <= mixedRuns; ++run) {
        from = rig.service.output().size();
        SCaseResult heartbeats;
        int64_t unanswered = 0;
        int commands = 0;
        int64_t checks = 0;
        int64_t checkBytes = 0;
        {
            CLayerChanger changer(rig);
            CLinkCheckHosts linkChecks(servicePort, 8, 100);
            if (!linkChecks.connected()) {
                std::printf("link-check hosts not connected (service %s)\n", rig.service.describeState().c_str());
                return 1;
            }
            serial.setRun(run);
            heartbeats = pacedCase(servicePort, 16, 100, std::chrono::seconds(3 * g_lagWindowMs / 1000), &unanswered);
            serial.setRun(0);
            commands = changer.commands();
            checks = linkChecks.sent();
            checkBytes = linkChecks.receivedBytes();
        }
        std::printf(
            "run %d: heartbeats p50 / p99.9 / max %lld / %lld / %lld us (%lld unanswered); %lld link checks sent, "
            "%lld bytes back; %d layer sets\n",
            run, (long long)heartbeats.p50, (long long)heartbeats.p999, (long long)heartbeats.max,
            (long long)unanswered, (long long)checks, (long long)checkBytes, commands);
        printWindows("service, mixed load", lagWindows(rig.service.output(), from));
        std::fflush(stdout);
    }
    // The serial answers still due come once the host-frame thread has worked through what the
    // runs left queued.
    serial.finish();
    for (int run = 1; run <= mixedRuns; ++run) {
        const CSerialLineHost::SRun& r = serial.result(run);
        std::printf(
            "run %d: serial queries p50 / p99.9 / max %lld / %lld / %lld us (%lld sent, %lld answered while the run "
            "sent, %lld unanswered after 120 s)\n",
            run, (long long)(percentile(r.latencies, 0.50) / 1000), (long long)(percentile(r.latencies, 0.999) / 1000),
            (long long)(r.latencies.empty() ? 0 : r.latencies.back() / 1000), (long long)r.sent,
            (long long)r.answeredWhileSending, (long long)serial.unanswered(run));
    }
    std::printf("serial line: %lld stray bytes\n", (long long)serial.strayBytes());
    std::fflush(stdout);
    if (mixedOnly) {
        return 0;
    }

    std::printf("\nheartbeats as fast as answered (each host sends its next one when its answer is in)\n");
    std::printf("%5s %4s | %-48s | %-40s | %s\n", "hosts", "run", "service: answers/s, p50 / p99.9 / max (us)",
                "minimal: answers/s, p50 / p99.9 / max (us)", "rate, p99.9 vs minimal");
    for (int hosts : {1, 16, 64}) {
        for (int run = 1; run <= runs; ++run) {
            from = rig.service.output().size();
            SCaseResult service;
            int commands = 0;
            int missed = 0;
            {
                CLayerChanger changer(rig);
                service = heartbeatCase(servicePort, hosts, seconds);
                commands = changer.commands();
                missed = changer.missed();
            }
            const std::vector<std::string> windows = lagWindows(rig.service.output(), from);
            const SCaseResult minimal = heartbeatCase(floor.port(), hosts, seconds);
            if (!service.ok || !minimal.ok) {
                std::printf("%5d %4d | no answer (service %s)\n", hosts, run, rig.service.describeState().c_str());
                return 1;
            }
            std::printf(
                "%5d %4d | %9.0f, %5lld / %6lld / %6lld (%3d layer sets, %d missed) | %9.0f, %5lld / %6lld / %6lld | "
                "%.2f, %.2fx\n",
                hosts, run, service.rate, (long long)service.p50, (long long)service.p999, (long long)service.max,
                commands, missed, minimal.rate, (long long)minimal.p50, (long long)minimal.p999, (long long)minimal.max,
                service.rate / minimal.rate, double(service.p999) / double(std::max<int64_t>(1, minimal.p999)));
            if (run == 1 || hosts == 64) {
                printWindows(("service, " + std::to_string(hosts) + " hosts").c_str(), windows);
            }
            std::fflush(stdout);
        }
    }

    std::printf(
        "\npaced heartbeats (a fixed schedule, whatever the answers do; the layer changer running for the "
        "service)\n");
    std::printf("%5s %6s %4s | %-44s | %-44s\n", "hosts", "each/s", "run", "service: answers/s, p50 / p99.9 / max (us)",
                "minimal: answers/s, p50 / p99.9 / max (us)");
    const std::pair<int, int> pacedCases[] = {{64, 100}, {64, 500}, {16, 1000}};
    for (const auto& [hosts, perSecond] : pacedCases) {
        for (int run = 1; run <= runs; ++run) {
            SCaseResult service;
            int64_t serviceMissing = 0;
            int commands = 0;
            {
                CLayerChanger changer(rig);
                service = pacedCase(servicePort, hosts, perSecond, seconds, &serviceMissing);
                commands = changer.commands();
            }
            int64_t minimalMissing = 0;
            const SCaseResult minimal = pacedCase(floor.port(), hosts, perSecond, seconds, &minimalMissing);
            std::printf(
                "%5d %6d %4d | %9.0f, %5lld / %6lld / %6lld (%lld unanswered, %d layer sets) | %9.0f, %5lld / "
                "%6lld / %6lld (%lld unanswered)\n",
                hosts, perSecond, run, service.rate, (long long)service.p50, (long long)service.p999,
                (long long)service.max, (long long)serviceMissing, commands, minimal.rate, (long long)minimal.p50,
                (long long)minimal.p999, (long long)minimal.max, (long long)minimalMissing);
            std::fflush(stdout);
        }
    }

    // Last: the layer changer's host sends nothing meanwhile, and the idle rule closes a host that
    // is silent for 10 s.
    std::printf("\na query (0x0060) beside hosts that each send 20 rebuilds of the 96 layers at once\n");
    std::printf("%10s | %s\n", "busy hosts", "the query's answer after (ms), per run");
    for (int busyHosts : {0, 1, 8}) {
        std::printf("%10d |", busyHosts);
        for (int run = 1; run <= runs; ++run) {
            const SQueryResult query = queryBesideBusyHosts(servicePort, busyHosts);
            if (!query.ok) {
                std::printf(" no answer (service %s)\n", rig.service.describeState().c_str());
                return 1;
            }
            std::printf(" %8.1f", double(query.us) / 1000.0);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    return 0;
}
