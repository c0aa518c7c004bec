// Floods of hosts against the whole program (the service as its own process), as numbers a
// regression moves:
//
// - A reading host beside never-reading hosts filling the total of answers waiting: in a private
//   network namespace, one host (10.77.0.30) reads a 16 MiB quick file over and over at about 4 MB/s
//   (4 KiB a millisecond) on one connection and sends small queries (0x0001 for 0x7FFF, an 8-byte
//   answer) one at a time on another; 10 further addresses (10.77.0.40-49) each open 2 connections
//   with a 4 KiB receive buffer, send 400 queries for the 19.9-KB station-logo answer on each and
//   never read. The small queries' p50, p99 and latest answer, alone and once the never-reading
//   hosts have filled the total (the service's memory grown and holding still).
// - Held packets from many connections at once: 250 local connections (each a host of its own)
//   each send a split command of 2,730 packets that never completes, then an echo, all released
//   at once; the time until every echo is answered, the slowest echo, and the service's peak
//   resident size over its idle size.
//
//   build-bench/bench/host_floods_bench
//   VORA_BENCH_RUNS=<n>     runs of each case (default 3)
//   VORA_BENCH_CASES=fair   the reading host beside never-reading hosts only; =held the held packets only
//
// The first case needs a private network namespace (root or CAP_NET_ADMIN); without one it says so
// and is left out.
#include "platform/fd/UniqueFd.h"
#include "sim/CChassisSimulator.h"
#include "support/HostFloods.h"
#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/NetworkHost.h"
#include "support/PeakMemory.h"
#include "support/PrivateNetwork.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/QuickFileHost.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using hostfloods::allowDescriptors;
using hostfloods::readFrame;
using lebytes::le;
using namespace std::chrono_literals;

int envInt(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

// The small queries of one host, one at a time: their times in ms, none when one went unanswered.
std::vector<double> timedQueries(int fd, int count, uint16_t firstSn)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto asked = Clock::now();
        if (!networkhost::sendAll(fd, queryFrame(0x7FFF, 0x00, uint16_t(firstSn + i))) || readFrame(fd).size() != 8) {
            return {};
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        std::this_thread::sleep_for(5ms);
    }
    return times;
}

void printQueries(const char* beside, const std::vector<double>& times)
{
    if (times.empty()) {
        std::printf("  %-52s a query went unanswered\n", beside);
        return;
    }
    std::printf("  %-52s p50 %7.2f ms  p99 %7.2f ms  latest %7.2f ms  (%zu queries)\n", beside, percentile(times, 0.5),
                percentile(times, 0.99), *std::max_element(times.begin(), times.end()), times.size());
}

void readingHostBesideNeverReadingHosts()
{
    static constexpr unsigned kDeafHosts = 10;
    static constexpr uint16_t kQueriesPerConnection = 400;
    static constexpr uint32_t kFileSize = 16u << 20;
    static constexpr uint32_t kTail = 4096;
    static constexpr int kQueries = 200;
    allowDescriptors(256);
    std::string skipped;
    const std::string failure = runInPrivateNetwork([&] {
        in_addr_t readerHost = 0;
        std::vector<in_addr_t> deafHosts(kDeafHosts);
        skipped = hostfloods::addReaderAndDeafHosts(readerHost, deafHosts);
        if (!skipped.empty()) {
            return;
        }
        std::string chassisError;
        const CChassis chassis =
            CChassis::loadFile(VORA_SOURCE_DIR "/sim/chassis/device35.json", &chassisError).value_or(CChassis{});
        CChassisSimulator sim{chassis};
        ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
        ServiceProcess service;
        const uint16_t port = service.startUntilReady(60s);
        if (port == 0) {
            skipped = "the service did not start";
            return;
        }
        uint8_t screen = 0;
        {
            HostConnection local(port);
            Bytes created;
            if (local.send(netportroad::createScreen())) {
                created = netportroad::receiveFrame(local);
            }
            if (created.size() != 36u) {
                skipped = "no screen";
                return;
            }
            screen = static_cast<uint8_t>(le(created, 16, 4));
            local.send(pushframes::hostFrame(
                0x0008, 0x02, 3, quickfilehost::record(screen, kFileSize - kTail, kTail, kFileSize, Bytes(kTail, 7))));
            if (!quickfilehost::waitForFile(local, screen, kFileSize)) {
                skipped = "no quick file";
                return;
            }
        }
        const UniqueFd asking = networkhost::connectFrom(readerHost, port, 30s);
        const UniqueFd reading = networkhost::connectFrom(readerHost, port, 60s, 65536);
        static_cast<void>(timedQueries(asking.get(), 5, 1));
        const uint64_t idle = peakmemory::residentBytes(service.pid());

        std::atomic<bool> stop{false};
        std::thread reader([&] {
            for (uint16_t sn = 100; !stop.load(); ++sn) {
                if (!networkhost::sendAll(
                        reading.get(),
                        pushframes::hostFrame(0x0008, 0x04, sn, quickfilehost::record(screen, 0, kFileSize)))) {
                    return;
                }
                std::size_t got = 0;
                std::size_t total = 0;
                std::size_t sincePause = 0;
                while (total == 0 || got < total) {
                    if (sincePause >= 4096 && !stop.load()) {
                        std::this_thread::sleep_for(1ms);
                        sincePause = 0;
                    }
                    const Bytes frame = readFrame(reading.get());
                    if (frame.empty()) {
                        return;
                    }
                    if (got == 0 && le(frame, 0, 2) == 0x00EF) {
                        break;
                    }
                    if (total == 0) {
                        total = le(frame, 8, 4);
                    }
                    got += frame.size();
                    sincePause += frame.size();
                }
            }
        });
        std::this_thread::sleep_for(500ms);
        printQueries("the reading host's queries, alone", timedQueries(asking.get(), kQueries, 1000));

        std::vector<UniqueFd> deaf;
        for (const in_addr_t host : deafHosts) {
            for (int c = 0; c < 2; ++c) {
                deaf.push_back(networkhost::connectFrom(host, port, 30s, 4096));
            }
        }
        // In turn over the connections, so that each host's answers spread over its two.
        for (uint16_t i = 0; i < kQueriesPerConnection; ++i) {
            const Bytes query = hostfloods::logoQuery(chassis, i);
            for (const UniqueFd& fd : deaf) {
                networkhost::sendAll(fd.get(), query);
            }
        }
        const uint64_t grown = hostfloods::waitForResidentGrowth(service.pid(), idle, 8u << 20, 60s);
        std::printf("  (the never-reading hosts' answers: %.1f MiB more resident)\n", double(grown) / (1 << 20));
        printQueries("the reading host's queries, beside a full total", timedQueries(asking.get(), kQueries, 2000));
        stop = true;
        reader.join();
        deaf.clear();
        service.stop();
    });
    if (!failure.empty() || !skipped.empty()) {
        std::printf("  left out: %s%s\n", failure.c_str(), skipped.c_str());
    }
}

// A split command of `packets` 48-byte packets whose count names one more, so that it never
// completes, then an echo (answered in the connection's turn, behind the packets).
Bytes heldCommand(uint16_t packets)
{
    Bytes bytes;
    const uint32_t total = (packets + 1u) * 48u;
    for (uint16_t index = 0; index < packets; ++index) {
        Bytes sub(32, 0);
        sub[0] = 32;
        lebytes::put(sub, 4, total, 4);
        lebytes::put(sub, 8, packets + 1u, 2);
        lebytes::put(sub, 10, index, 2);
        const Bytes packet = pushframes::hostFrame(0x9999, 0x00, 0x4848, sub, 0x80);
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    return bytes;
}

void heldPacketsFromManyConnections()
{
    static constexpr int kConnections = 250;
    static constexpr uint16_t kPackets = 2730;
    // The echo: command 0x9999, 16 bytes, to every unit.
    const Bytes echo{0x99, 0x99, 0x00, 0x10, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes echoAnswer{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};
    allowDescriptors(4 * kConnections);
    ServiceProcess service;
    if (!service.start()) {
        std::printf("  left out: the service did not start\n");
        return;
    }
    const uint16_t port = service.waitListening();
    std::vector<std::unique_ptr<HostConnection>> hosts;
    for (int i = 0; i < kConnections; ++i) {
        hosts.push_back(std::make_unique<HostConnection>(port));
    }
    hosts.back()->send(echo);
    if (hosts.back()->receive(8) != echoAnswer) {
        std::printf("  left out: no echo\n");
        return;
    }
    const uint64_t idle = peakmemory::residentBytes(service.pid());
    peakmemory::resetPeak(service.pid());
    const Bytes packets = heldCommand(kPackets);
    std::mutex mutex;
    std::condition_variable go;
    bool released = false;
    std::vector<double> echoes(kConnections, -1.0);
    std::vector<std::thread> senders;
    for (int i = 0; i < kConnections; ++i) {
        senders.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                go.wait(lock, [&] { return released; });
            }
            const auto start = Clock::now();
            if (hosts[i]->send(packets) && hosts[i]->send(echo) && hosts[i]->receive(8, 120s) == echoAnswer) {
                echoes[i] = std::chrono::duration<double>(Clock::now() - start).count();
            }
        });
    }
    const auto start = Clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    go.notify_all();
    for (std::thread& sender : senders) {
        sender.join();
    }
    const double all = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t peak = peakmemory::peakResidentBytes(service.pid());
    const auto answered = std::count_if(echoes.begin(), echoes.end(), [](double s) { return s >= 0.0; });
    std::printf(
        "  %d connections x %u packets: every echo after %.2f s, p50 echo %.2f s, slowest %.2f s, "
        "%ld of %d answered; peak rise %.1f MiB over idle %.1f MiB\n",
        kConnections, unsigned(kPackets), all, percentile(echoes, 0.5), *std::max_element(echoes.begin(), echoes.end()),
        long(answered), kConnections, double(peak > idle ? peak - idle : 0) / (1 << 20), double(idle) / (1 << 20));
    hosts.clear();
    service.stop();
}

}  // namespace

int main()
{
    const int runs = std::max(1, envInt("VORA_BENCH_RUNS", 3));
    const char* cases = std::getenv("VORA_BENCH_CASES");
    const std::string only = cases != nullptr ? cases : "";
    for (int run = 1; run <= runs; ++run) {
        if (only.empty() || only == "fair") {
            std::printf("run %d: a host reading a quick file beside 10 never-reading hosts\n", run);
            std::fflush(stdout);
            readingHostBesideNeverReadingHosts();
        }
        if (only.empty() || only == "held") {
            std::printf("run %d: split commands held from many connections at once\n", run);
            std::fflush(stdout);
            heldPacketsFromManyConnections();
        }
        std::fflush(stdout);
    }
    return 0;
}
