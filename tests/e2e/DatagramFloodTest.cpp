// A host of the network asks for a large answer by datagram as fast as it can (the text-logo
// settings of every input port, about 20 KB in answer packets). Its answers wait in its share like
// a TCP host's: another host's small query, by TCP or by datagram, is answered within 100 ms; every
// answer the flooding host gets arrives whole; the service's memory rises by less than 64 MiB and is
// back within 8 MiB of where it was 10 s after the flood. The hosts are addresses on the loopback of
// a private network namespace; the test skips, saying why, where one cannot be made.
#include "core/udp/UdpTestPeer.h"
#include "platform/fd/UniqueFd.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/HostFloods.h"
#include "support/LittleEndianBytes.h"
#include "support/NetworkHost.h"
#include "support/PeakMemory.h"
#include "support/PrivateNetwork.h"
#include "support/QueryFrame.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "support/ServiceUdpPort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using hostfloods::logoQuery;
using lebytes::le;
using networkhost::withNetworkHosts;
using serviceudp::udpPortOf;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPacketHead = 26;

// The answer packets a host gets by datagram, one packet a datagram, checked answer by answer: the
// packets of an answer come numbered 0 to count - 1 one after the other, each as long as it says.
class AnswerStream {
public:
    void take(const Bytes& packet)
    {
        ++m_packets;
        if (packet.size() < kPacketHead || le(packet, 0, 2) != 0x00F9 || le(packet, 3, 2) != packet.size()) {
            ++m_malformed;
            m_expected = 0;
            return;
        }
        const std::size_t index = le(packet, 14, 2);
        const std::size_t count = le(packet, 12, 2);
        if (m_expected != 0 && (index != m_expected || count != m_count)) {
            ++m_cut;  // the answer in progress ended before its last packet
            m_expected = 0;
        }
        if (m_expected == 0 && index != 0) {
            return;  // the rest of a cut answer
        }
        m_count = count;
        m_expected = index + 1;
        if (m_expected == m_count) {
            ++m_whole;
            m_expected = 0;
        }
    }
    // An answer still short of its last packet once nothing more comes counts as cut.
    void end()
    {
        if (m_expected != 0) {
            ++m_cut;
            m_expected = 0;
        }
    }
    std::size_t whole() const { return m_whole; }
    std::size_t cut() const { return m_cut; }
    std::size_t malformed() const { return m_malformed; }
    std::size_t packets() const { return m_packets; }

private:
    std::size_t m_expected = 0;
    std::size_t m_count = 0;
    std::size_t m_whole = 0;
    std::size_t m_cut = 0;
    std::size_t m_malformed = 0;
    std::size_t m_packets = 0;
};

// A datagram socket of a host of the network, with a receive buffer that holds what a busy reader
// falls behind by (the test's own socket must not be what cuts an answer).
class DatagramHost {
public:
    explicit DatagramHost(in_addr_t address)
    {
        m_fd = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const int buffer = 64 << 20;
        if (setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof(buffer)) != 0) {
            setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
        }
        const int count = 1;
        setsockopt(m_fd.get(), SOL_SOCKET, SO_RXQ_OVFL, &count, sizeof(count));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = address;
        if (::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
            m_fd.reset();
        }
    }
    bool valid() const { return m_fd.get() >= 0; }

    bool sendTo(in_addr_t address, uint16_t port, const Bytes& bytes) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = address;
        to.sin_port = htons(port);
        return ::sendto(m_fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
               static_cast<ssize_t>(bytes.size());
    }
    // One datagram, or none within `wait`. `dropped` learns how many datagrams the socket's own
    // buffer has dropped so far.
    bool receive(Bytes& bytes, std::chrono::milliseconds wait, uint32_t* dropped = nullptr) const
    {
        pollfd p{m_fd.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) {
            return false;
        }
        bytes.resize(65536);
        iovec io{bytes.data(), bytes.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))] = {};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        const ssize_t n = ::recvmsg(m_fd.get(), &message, 0);
        if (n < 0) {
            return false;
        }
        bytes.resize(static_cast<std::size_t>(n));
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr && dropped != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                std::memcpy(dropped, CMSG_DATA(c), sizeof(*dropped));
            }
        }
        return true;
    }

private:
    UniqueFd m_fd;
};

// Datagrams the kernel dropped at the service's UDP socket on `port` (its receive queue full), as
// /proc/PID/net/udp lists them for the service's network namespace; 0 when the socket is not found.
uint64_t kernelDropsAt(pid_t pid, uint16_t port)
{
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/net/udp").c_str(), "r");
    if (file == nullptr) {
        return 0;
    }
    char line[512];
    uint64_t drops = 0;
    char wanted[8];
    std::snprintf(wanted, sizeof(wanted), ":%04X", port);
    while (std::fgets(line, sizeof(line), file) != nullptr) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
        char local[64] = {};
        if (std::sscanf(line, "%*s %63s", local) != 1 || std::strstr(local, wanted) == nullptr ||
            std::strlen(std::strstr(local, wanted)) != 5) {
            continue;
        }
        const char* last = std::strrchr(line, ' ');
        drops += last != nullptr ? std::strtoull(last + 1, nullptr, 10) : 0;
    }
    std::fclose(file);
    return drops;
}

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

TEST(DatagramFlood, AHostFloodingLargeAnswersByDatagramLeavesOthersTheirTurnAndTheMemory)
{
    static constexpr auto kFlood = 6s;
    static constexpr int kProbes = 8;
    const std::string skipped = withNetworkHosts({5, 6, 7}, [](const std::vector<in_addr_t>& addresses) {
        const in_addr_t flooder = addresses[0];
        const in_addr_t udpHost = addresses[1];
        const in_addr_t tcpHost = addresses[2];
        const in_addr_t device = htonl(INADDR_LOOPBACK);
        const CChassis chassis = demoChassis();
        CChassisSimulator sim{chassis};
        ASSERT_TRUE(sim.valid());
        ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
        ServiceProcess::Options options;
        {
            UdpTestPeer probe;
            options.args = {std::to_string(probe.port())};
        }
        ServiceProcess service(options);
        const uint16_t port = service.startUntilReady(sanitizer::stretched(60s));
        ASSERT_NE(port, 0) << service.output();
        const uint16_t udpPort = udpPortOf(service);
        ASSERT_NE(udpPort, 0) << service.output();

        const UniqueFd tcp = networkhost::connectFrom(tcpHost, port, sanitizer::stretched(30s));
        ASSERT_GE(tcp.get(), 0);
        DatagramHost flood(flooder);
        DatagramHost other(udpHost);
        ASSERT_TRUE(flood.valid());
        ASSERT_TRUE(other.valid());

        // Once before the idle size is taken: the answer's code paths are warm.
        ASSERT_TRUE(flood.sendTo(device, udpPort, logoQuery(chassis, 1)));
        {
            AnswerStream warm;
            Bytes packet;
            while (warm.whole() == 0 && flood.receive(packet, sanitizer::stretched(10s))) {
                warm.take(packet);
            }
            ASSERT_EQ(warm.whole(), 1u) << service.output();
        }
        const uint64_t idle = peakmemory::residentBytes(service.pid());
        ASSERT_GT(idle, 0u);
        ASSERT_GT(peakmemory::resetPeak(service.pid()), 0u);

        // The flood: queries as fast as the socket sends them, and a reader of every answer packet.
        std::atomic<bool> flooding{true};
        std::atomic<bool> reading{true};
        std::atomic<std::size_t> queries{0};
        std::atomic<std::size_t> answersWhole{0};
        AnswerStream stream;
        uint32_t readerDropped = 0;
        std::thread sender([&] {
            const Bytes query = logoQuery(chassis, 2);
            while (flooding.load()) {
                if (flood.sendTo(device, udpPort, query)) {
                    ++queries;
                }
            }
        });
        std::thread reader([&] {
            Bytes packet;
            while (reading.load()) {
                if (flood.receive(packet, 100ms, &readerDropped)) {
                    stream.take(packet);
                    answersWhole = stream.whole();
                }
            }
        });
        const auto started = Clock::now();
        while (answersWhole.load() < 20 && Clock::now() - started < sanitizer::stretched(30s)) {
            std::this_thread::sleep_for(10ms);
        }

        // While it floods: another host's lone small query, by TCP and by datagram, in turn.
        std::vector<double> tcpMs;
        std::vector<double> udpMs;
        std::size_t udpLost = 0;
        // A probe the kernel dropped at the service's socket (its queue full of the flood) never
        // reached the service: the host sends it again, as a datagram host does. One the service
        // received and did not answer is a fault.
        std::size_t kernelLost = 0;
        for (int probe = 0; probe < kProbes; ++probe) {
            const auto asked = Clock::now();
            ASSERT_TRUE(networkhost::sendAll(tcp.get(), queryFrame(0x7FFF, 0x00, uint16_t(100 + probe))));
            const Bytes answer = networkhost::receiveAll(tcp.get(), 8);
            ASSERT_EQ(answer.size(), 8u) << service.output();
            EXPECT_EQ(le(answer, 0, 2), 0x00F1);
            tcpMs.push_back(milliseconds(Clock::now() - asked));

            for (int attempt = 0; attempt < 3; ++attempt) {
                const uint64_t dropsBefore = kernelDropsAt(service.pid(), udpPort);
                const auto sent = Clock::now();
                ASSERT_TRUE(other.sendTo(device, udpPort, queryFrame(0x7FFF, 0x00, uint16_t(200 + probe))));
                Bytes datagram;
                if (other.receive(datagram, sanitizer::stretched(5000ms))) {
                    EXPECT_EQ(datagram.size(), 8u);
                    EXPECT_EQ(le(datagram, 0, 2), 0x00F1);
                    udpMs.push_back(milliseconds(Clock::now() - sent));
                    break;
                }
                if (kernelDropsAt(service.pid(), udpPort) == dropsBefore) {
                    ++udpLost;
                    break;
                }
                ++kernelLost;
            }
            std::this_thread::sleep_for(kFlood / kProbes);
        }
        flooding = false;
        sender.join();
        const uint64_t peak = peakmemory::peakResidentBytes(service.pid());

        // What the service still had queued is answered; then the flood's answers stop coming.
        std::size_t lastWhole = answersWhole.load();
        auto lastChange = Clock::now();
        while (Clock::now() - lastChange < 2s) {
            std::this_thread::sleep_for(100ms);
            if (answersWhole.load() != lastWhole) {
                lastWhole = answersWhole.load();
                lastChange = Clock::now();
            }
        }
        reading = false;
        reader.join();
        stream.end();
        const auto quiet = Clock::now();

        // The memory comes back once the flood is over.
        uint64_t resident = peakmemory::residentBytes(service.pid());
        const uint64_t back = idle + sanitizer::stretchedMemory(uint64_t(8) << 20);
        while (resident > back && Clock::now() - quiet < sanitizer::stretched(std::chrono::milliseconds(10s))) {
            std::this_thread::sleep_for(100ms);
            resident = peakmemory::residentBytes(service.pid());
        }

        std::sort(tcpMs.begin(), tcpMs.end());
        std::sort(udpMs.begin(), udpMs.end());
        std::printf(
            "flood: %zu queries sent, %zu answers whole, %zu cut, %zu malformed packets of %zu, %u dropped by "
            "the reader's socket\n",
            queries.load(), stream.whole(), stream.cut(), stream.malformed(), stream.packets(), readerDropped);
        std::printf("TCP host's query: %.1f-%.1f ms; datagram host's query: %.1f-%.1f ms, %zu of %d lost\n",
                    tcpMs.front(), tcpMs.back(), udpMs.empty() ? 0.0 : udpMs.front(),
                    udpMs.empty() ? 0.0 : udpMs.back(), udpLost, kProbes);
        std::printf("memory: idle %.1f MiB, peak %.1f MiB, %.1f MiB %.1f s after the flood's last answer\n",
                    double(idle) / (1 << 20), double(peak) / (1 << 20), double(resident) / (1 << 20),
                    std::chrono::duration<double>(Clock::now() - quiet).count());
        ::testing::Test::RecordProperty("tcp_query_max_us", std::to_string(int64_t(tcpMs.back() * 1000)));
        ::testing::Test::RecordProperty("udp_query_max_us",
                                        std::to_string(int64_t(udpMs.empty() ? -1 : udpMs.back() * 1000)));
        ::testing::Test::RecordProperty("peak_growth_bytes", std::to_string(peak > idle ? peak - idle : 0));

        const double bound = milliseconds(sanitizer::stretched(100ms));
        EXPECT_LE(tcpMs.back(), bound) << "the TCP host's query waited behind the flood";
        EXPECT_EQ(udpLost, 0u) << "the datagram host's query reached the service and was never answered";
        std::printf("%zu datagram probes dropped by the kernel at the service's full socket, sent again\n", kernelLost);
        EXPECT_EQ(udpMs.size() + udpLost, std::size_t(kProbes)) << "a probe was dropped by the kernel at every try";
        EXPECT_LE(udpMs.empty() ? 1e9 : udpMs.back(), bound) << "the datagram host's query waited behind the flood";
        EXPECT_GT(stream.whole(), 20u);
        EXPECT_NE(service.output().find("CUdpServer datagram from 10.77.0.5 dropped"), std::string::npos)
            << "the flood never outran the service: its datagrams never waited";
        EXPECT_EQ(readerDropped, 0u) << "the test's own socket dropped answer packets";
        EXPECT_EQ(stream.cut(), 0u) << "flood answers arrived cut";
        EXPECT_EQ(stream.malformed(), 0u);
        EXPECT_LT(peak, idle + sanitizer::stretchedMemory(uint64_t(64) << 20)) << "the flood's answers took the memory";
        EXPECT_LE(resident, back) << "idle " << idle << " bytes";
        EXPECT_EQ(service.output().find("bytes wait to be sent"), std::string::npos);
        EXPECT_EQ(service.stop(), 0);
    });
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}
