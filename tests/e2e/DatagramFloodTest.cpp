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
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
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

// The service's UDP socket on `port` as /proc/PID/net/udp lists it for the service's network
// namespace: the bytes queued to be read and the datagrams the kernel dropped at it (its queue
// full). Zeros when the socket is not found. Its lines are padded with spaces: the fields are
// taken as words.
struct SocketQueue {
    uint64_t queued = 0;
    uint64_t drops = 0;
};

SocketQueue serviceSocketAt(pid_t pid, uint16_t port)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/net/udp");
    char wanted[8];
    std::snprintf(wanted, sizeof(wanted), ":%04X", port);
    SocketQueue socket;
    std::string line;
    while (std::getline(file, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:when retrnsmt uid timeout inode ref pointer drops
        std::istringstream words(line);
        const std::vector<std::string> fields{std::istream_iterator<std::string>(words),
                                              std::istream_iterator<std::string>()};
        const std::string& local = fields.size() == 13 ? fields[1] : std::string();
        const std::size_t colon = local.empty() ? std::string::npos : fields[4].find(':');
        if (local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0 && colon != std::string::npos &&
            fields[12].find_first_not_of("0123456789") == std::string::npos) {
            socket.queued += std::stoull(fields[4].substr(colon + 1), nullptr, 16);
            socket.drops += std::stoull(fields[12]);
        }
    }
    return socket;
}

uint64_t kernelDropsAt(pid_t pid, uint16_t port)
{
    return serviceSocketAt(pid, port).drops;
}

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// A thread of the flood that runs while `running` holds, stopped and joined on every way out of
// the test, a failed assertion's included: a thread destroyed while it runs ends the test program
// and hides what failed.
class FloodThread {
public:
    template <class Body>
    FloodThread(std::atomic<bool>& running, Body body) : m_running(running), m_thread(std::move(body))
    {
    }
    ~FloodThread() { stop(); }
    FloodThread(const FloodThread&) = delete;
    FloodThread& operator=(const FloodThread&) = delete;

    void stop()
    {
        m_running = false;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    std::atomic<bool>& m_running;
    std::thread m_thread;
};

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
        // The memory must come back: a sanitized service gives freed memory back as the plain one does.
        std::optional<ScopedEnv> returning;
        if (*sanitizer::kOptionsVariable != '\0') {
            returning.emplace(sanitizer::kOptionsVariable, sanitizer::withMemoryReturned());
        }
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
        // The plain build floods as fast as the socket sends. A sanitizer build reads its socket
        // several times slower than a sender fills it, and once the socket's buffer is full the
        // kernel drops the other host's datagrams with the flood's. There the flood waits while
        // the service has a megabyte of it still to read: the queries still come far faster than
        // their answers go (they wait, and past the sender's share they are dropped).
        constexpr bool kHeldBack = sanitizer::kSlowdown > 1;
        constexpr uint64_t kUnreadMost = 1 << 20;
        const uint64_t kernelDropsBefore = kernelDropsAt(service.pid(), udpPort);
        FloodThread sender(flooding, [&] {
            const Bytes query = logoQuery(chassis, 2);
            while (flooding.load()) {
                for (int burst = 0; burst < 16; ++burst) {
                    if (flood.sendTo(device, udpPort, query)) {
                        ++queries;
                    }
                }
                while (kHeldBack && flooding.load() && serviceSocketAt(service.pid(), udpPort).queued > kUnreadMost) {
                    std::this_thread::sleep_for(1ms);
                }
            }
        });
        FloodThread reader(reading, [&] {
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

        // While it floods: another host's lone small query, by TCP and by datagram, in turn. The TCP
        // host connects for each query and waits for its heartbeat's answer before it asks: a
        // connection left silent for the service's heartbeat time is closed, and a sanitizer build
        // may take that long to get the flood going or to answer a datagram probe sent again.
        std::string tcpUnanswered;
        std::vector<double> tcpMs;
        std::vector<double> udpMs;
        std::size_t udpLost = 0;
        // A probe the kernel dropped at the service's socket (its queue full of the flood) never
        // reached the service: the host sends it again, as a datagram host does. One the service
        // received and did not answer is a fault.
        std::size_t kernelLost = 0;
        for (int probe = 0; probe < kProbes; ++probe) {
            const UniqueFd tcp = networkhost::connectFrom(tcpHost, port, sanitizer::stretched(30s));
            const bool taken = tcp.get() >= 0 && networkhost::sendAll(tcp.get(), networkhost::kHeartbeat) &&
                               networkhost::receiveAll(tcp.get(), 8) == networkhost::kHeartbeatReply;
            const auto asked = Clock::now();
            const bool sent = taken && networkhost::sendAll(tcp.get(), queryFrame(0x7FFF, 0x00, uint16_t(100 + probe)));
            const Bytes answer = sent ? networkhost::receiveAll(tcp.get(), 8) : Bytes{};
            if (answer.size() != 8u) {
                // Said with everything else the test measured, once the flood has stopped.
                tcpUnanswered = "probe " + std::to_string(probe) + ": " +
                                (taken ? std::to_string(answer.size()) + " bytes of its answer after " +
                                             std::to_string(milliseconds(Clock::now() - asked)) + " ms"
                                       : std::string("its connection not taken or its heartbeat unanswered"));
                break;
            }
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
        sender.stop();
        const uint64_t kernelDrops = kernelDropsAt(service.pid(), udpPort) - kernelDropsBefore;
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
        reader.stop();
        stream.end();
        const auto quiet = Clock::now();

        // The memory comes back once the flood is over.
        uint64_t resident = peakmemory::residentBytes(service.pid());
        const uint64_t back = idle + sanitizer::stretchedMemory(uint64_t(8) << 20) + sanitizer::kQuarantineBytes;
        while (resident > back && Clock::now() - quiet < sanitizer::stretched(std::chrono::milliseconds(10s))) {
            std::this_thread::sleep_for(100ms);
            resident = peakmemory::residentBytes(service.pid());
        }

        std::sort(tcpMs.begin(), tcpMs.end());
        std::sort(udpMs.begin(), udpMs.end());
        std::printf(
            "flood: %zu queries sent, %zu answers whole, %zu cut, %zu malformed packets of %zu, %u dropped by "
            "the reader's socket, %llu dropped by the kernel at the service's socket\n",
            queries.load(), stream.whole(), stream.cut(), stream.malformed(), stream.packets(), readerDropped,
            static_cast<unsigned long long>(kernelDrops));
        std::printf("TCP host's query: %.1f-%.1f ms; datagram host's query: %.1f-%.1f ms, %zu of %d lost\n",
                    tcpMs.empty() ? 0.0 : tcpMs.front(), tcpMs.empty() ? 0.0 : tcpMs.back(),
                    udpMs.empty() ? 0.0 : udpMs.front(), udpMs.empty() ? 0.0 : udpMs.back(), udpLost, kProbes);
        std::printf("memory: idle %.1f MiB, peak %.1f MiB, %.1f MiB %.1f s after the flood's last answer\n",
                    double(idle) / (1 << 20), double(peak) / (1 << 20), double(resident) / (1 << 20),
                    std::chrono::duration<double>(Clock::now() - quiet).count());
        ::testing::Test::RecordProperty("tcp_query_max_us",
                                        std::to_string(int64_t(tcpMs.empty() ? -1 : tcpMs.back() * 1000)));
        ::testing::Test::RecordProperty("udp_query_max_us",
                                        std::to_string(int64_t(udpMs.empty() ? -1 : udpMs.back() * 1000)));
        ::testing::Test::RecordProperty("peak_growth_bytes", std::to_string(peak > idle ? peak - idle : 0));

        const double bound = milliseconds(sanitizer::stretched(100ms));
        EXPECT_EQ(tcpUnanswered, "") << "the TCP host's query went unanswered\n" << service.output();
        EXPECT_LE(tcpMs.empty() ? 1e9 : tcpMs.back(), bound) << "the TCP host's query waited behind the flood";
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
