// One host floods the UDP host port with queries for a large answer (the text-logo settings of every
// input port, 0x0001 for 0x0005 with flags bit 6: about 20 KB in answer packets), as fast as its
// socket sends them, against the whole program and the demo chassis (the chassis simulator on the
// loopback FPGA link). Meanwhile a TCP host and a second datagram host each send a lone small query
// (0x0001 for 0x7FFF, the bare 8-byte answer) four times a second. Printed per run: the flood's
// queries and the answers it got whole or cut, the small queries' p50 and latest answer (and those
// never answered), the service's peak memory over its idle size and its size 10 s after the flood.
//
//   build-bench/bench/udp_flood_bench
//   VORA_BENCH_SECONDS=<n>   seconds of flood per run (default 6)
//   VORA_BENCH_RUNS=<n>      runs, one service for all (default 3)
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/LittleEndianBytes.h"
#include "support/PeakMemory.h"
#include "support/QueryFrame.h"
#include "support/ServiceProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using lebytes::le;
using namespace std::chrono_literals;

int envInt(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text == nullptr ? fallback : std::max(1, std::atoi(text));
}

// A datagram socket on loopback (each is a host of its own) with a receive buffer that keeps up
// with the flood's answers.
class DatagramSocket {
public:
    DatagramSocket()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int buffer = 64 << 20;
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        }
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    ~DatagramSocket() { ::close(m_fd); }
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    bool sendTo(uint16_t port, const Bytes& bytes) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(bytes.size());
    }
    bool receive(Bytes& bytes, std::chrono::milliseconds wait) const
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) {
            return false;
        }
        bytes.resize(65536);
        const ssize_t n = ::recv(m_fd, bytes.data(), bytes.size(), 0);
        bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return n >= 0;
    }

private:
    int m_fd = -1;
};

// Answer packets one a datagram, answer by answer: numbered 0 to count - 1, one after the other.
struct SAnswerCount {
    std::size_t expected = 0;
    std::size_t count = 0;
    std::size_t whole = 0;
    std::size_t cut = 0;

    void take(const Bytes& packet)
    {
        if (packet.size() < 26 || le(packet, 0, 2) != 0x00F9) {
            return;
        }
        const std::size_t index = le(packet, 14, 2);
        const std::size_t packets = le(packet, 12, 2);
        if (expected != 0 && (index != expected || packets != count)) {
            ++cut;
            expected = 0;
        }
        if (expected == 0 && index != 0) {
            return;
        }
        count = packets;
        expected = index + 1;
        if (expected == count) {
            ++whole;
            expected = 0;
        }
    }
};

double percentile(std::vector<double> values, double part)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(part * double(values.size())))];
}

}  // namespace

int main()
{
    ::setenv("VORA_HTTP_PORT", "0", 0);
    ::setenv("VORA_FPGA_IFACE", "vora-none0", 0);
    std::string loadError;
    const std::optional<CChassis> chassis =
        CChassis::loadFile(VORA_SOURCE_DIR "/sim/chassis/device35.json", &loadError);
    if (!chassis) {
        std::fprintf(stderr, "demo chassis: %s\n", loadError.c_str());
        return 1;
    }
    CChassisSimulator sim(*chassis);
    if (!sim.valid()) {
        std::fprintf(stderr, "chassis simulator could not bind\n");
        return 1;
    }
    ::setenv("VORA_FPGA_LINK", ("udp:127.0.0.1:" + std::to_string(sim.port())).c_str(), 1);
    ServiceProcess::Options options;
    // A free UDP port near this one: the service moves up from the one asked while a port is taken.
    options.args = {std::to_string(20000 + (::getpid() % 20000))};
    ServiceProcess service(options);
    const uint16_t port = service.startUntilReady(60s);
    std::smatch match;
    const std::string text = service.output();
    if (port == 0 || !service.waitForOutput("createUdpSocket with port: ") ||
        !std::regex_search(text, match, std::regex("createUdpSocket with port: ([0-9]+)"))) {
        std::fprintf(stderr, "service not ready: %s\n", service.describeState().c_str());
        return 1;
    }
    const auto udpPort = static_cast<uint16_t>(std::stoi(match[1]));

    Bytes cards = {static_cast<uint8_t>(chassis->slots.size()), 0, 0, 0};
    for (const auto& [slot, card] : chassis->slots) {
        cards.insert(cards.end(), {uint8_t(slot), uint8_t(slot >> 8), card.boardType, 0});
    }
    Bytes logoQuery = queryFrameCarrying(0x0005, 1, cards);
    logoQuery[9] = 0x40;

    const std::chrono::seconds seconds(envInt("VORA_BENCH_SECONDS", 6));
    const int runs = envInt("VORA_BENCH_RUNS", 3);
    std::printf("%-4s | %-28s | %-30s | %-30s | %s\n", "run", "flood: queries / whole / cut",
                "TCP query p50 / max (ms)", "UDP query p50 / max (ms), lost", "memory: peak / after 10 s (MiB)");
    for (int run = 1; run <= runs; ++run) {
        HostConnection tcp(port);
        DatagramSocket flood;
        DatagramSocket other;
        const uint64_t idle = peakmemory::residentBytes(service.pid());
        peakmemory::resetPeak(service.pid());
        std::atomic<bool> flooding{true};
        std::atomic<bool> reading{true};
        std::size_t queries = 0;
        SAnswerCount answers;
        std::thread sender([&] {
            while (flooding.load()) {
                queries += flood.sendTo(udpPort, logoQuery) ? 1 : 0;
            }
        });
        std::thread reader([&] {
            Bytes packet;
            while (reading.load()) {
                if (flood.receive(packet, 100ms)) {
                    answers.take(packet);
                }
            }
        });
        std::vector<double> tcpMs;
        std::vector<double> udpMs;
        int lost = 0;
        const auto start = Clock::now();
        std::this_thread::sleep_for(1s);
        for (uint16_t sn = 0; Clock::now() - start < seconds; ++sn) {
            auto asked = Clock::now();
            if (tcp.send(queryFrame(0x7FFF, 0x00, sn)) && tcp.receive(8).size() == 8) {
                tcpMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            }
            asked = Clock::now();
            Bytes answer;
            if (other.sendTo(udpPort, queryFrame(0x7FFF, 0x00, sn)) && other.receive(answer, 2s)) {
                udpMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            } else {
                ++lost;
            }
            std::this_thread::sleep_for(250ms);
        }
        flooding = false;
        sender.join();
        const uint64_t peak = peakmemory::peakResidentBytes(service.pid());
        std::this_thread::sleep_for(2s);
        reading = false;
        reader.join();
        std::this_thread::sleep_for(8s);
        const uint64_t after = peakmemory::residentBytes(service.pid());
        const auto mib = [idle](uint64_t bytes) { return (double(bytes) - double(idle)) / double(1 << 20); };
        std::printf("%-4d | %9zu / %6zu / %5zu | %13.2f / %13.2f | %13.2f / %9.2f, %4d | %+.1f / %+.1f (idle %.1f)\n",
                    run, queries, answers.whole, answers.cut, percentile(tcpMs, 0.5), percentile(tcpMs, 1.0),
                    percentile(udpMs, 0.5), percentile(udpMs, 1.0), lost, mib(peak), mib(after),
                    double(idle) / double(1 << 20));
        std::fflush(stdout);
    }
    return service.stop() == 0 ? 0 : 1;
}
