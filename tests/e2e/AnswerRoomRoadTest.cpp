// Room for answers against the real service, with hosts from the network (addresses on the loopback
// of a private network namespace; the tests skip, saying why, where one cannot be made).
//
// Ten addresses that never read fill the total of answers waiting, while another host reads a
// quick file over and over: that host's own small queries are still answered at once, as it holds
// less than its part of the total. A host that asks for 24 MB of answers without reading (past what
// its sockets take and its 8 MiB share), sends one more command and then reads everything gets
// every answer and that command's too: what its reading gives back lets its waiting commands run.
#include "platform/fd/UniqueFd.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/HostFloods.h"
#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/NetworkHost.h"
#include "support/PeakMemory.h"
#include "support/PrivateNetwork.h"
#include "support/QueryFrame.h"
#include "support/QuickFileHost.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace answerroomroad {

using Bytes = std::vector<uint8_t>;
using lebytes::le;
using namespace std::chrono_literals;

using hostfloods::allowDescriptors;
using hostfloods::logoQuery;
using hostfloods::readFrame;

constexpr std::size_t kPacketHead = 26;
constexpr std::size_t kShare = 8u << 20;  // answers waiting per host

// One large answer of packets 0x00F9 read whole: its sequence number, or -1 when it is cut,
// malformed or missing (the reason in `why`).
int readLogoAnswer(int fd, std::string& why)
{
    Bytes all = networkhost::receiveAll(fd, kPacketHead);
    if (all.size() != kPacketHead || le(all, 0, 2) != 0x00F9) {
        why = "no first packet";
        return -1;
    }
    const std::size_t total = le(all, 8, 4);
    const std::size_t count = le(all, 12, 2);
    if (total < kPacketHead || total > (1u << 20)) {
        why = "announced length " + std::to_string(total);
        return -1;
    }
    const Bytes rest = networkhost::receiveAll(fd, total - kPacketHead);
    if (rest.size() != total - kPacketHead) {
        why = "cut after " + std::to_string(kPacketHead + rest.size()) + " of " + std::to_string(total) + " bytes";
        return -1;
    }
    all.insert(all.end(), rest.begin(), rest.end());
    std::size_t at = 0;
    for (std::size_t index = 0; index < count; ++index) {
        if (at + kPacketHead > all.size() || le(all, at, 2) != 0x00F9 || le(all, at + 14, 2) != index) {
            why = "packet " + std::to_string(index) + " of " + std::to_string(count) + " missing";
            return -1;
        }
        at += le(all, at + 3, 2);
    }
    if (at != total) {
        why = "packets add up to " + std::to_string(at) + " of " + std::to_string(total) + " bytes";
        return -1;
    }
    return int(le(all, 16, 2));
}

// A service on the demo chassis, started in the calling thread's network namespace. The tests wait
// for its memory to grow and then hold still: a sanitized service is started so that the memory it
// frees (answers sent, pieces of a file read) does not pile up beside it meanwhile.
struct SRoad {
    CChassis chassis = demoChassis();
    CChassisSimulator sim{chassis};
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    std::optional<ScopedEnv> returning;
    ServiceProcess service;
    uint16_t port = 0;

    bool start()
    {
        EXPECT_TRUE(sim.valid());
        if (*sanitizer::kOptionsVariable != '\0') {
            returning.emplace(sanitizer::kOptionsVariable, sanitizer::withMemoryReturned());
        }
        port = service.startUntilReady(sanitizer::stretched(60s));
        EXPECT_NE(port, 0) << service.output();
        return port != 0;
    }
};

}  // namespace answerroomroad

using namespace answerroomroad;

TEST(AnswerRoomRoad, AHostReadingAQuickFileBesideTenNeverReadingHostsFillingTheTotalHasItsQueriesAnsweredAtOnce)
{
    static constexpr unsigned kDeafHosts = 10;
    static constexpr std::size_t kConnectionsPerDeafHost = 2;
    // 400 answers of about 20 KB per connection, 8 MB: what the sockets take (a few MB on the
    // loopback) and then more than the part of the total of each host, while no connection comes
    // near its own bound of output waiting (4 MiB) before its host waits for room.
    static constexpr uint16_t kQueriesPerConnection = 400;
    static constexpr uint32_t kFileSize = 16u << 20;
    static constexpr uint32_t kTail = 4096;
    // The reading host takes 4 KiB at a time, one step a millisecond (about 4 MB/s, 4 s for the
    // file): the pieces of its answer wait in the service nearly all the time, and each step gives
    // back less than one answer of a never-reading host takes, so that room given back goes to
    // whichever host's turn comes first.
    static constexpr std::size_t kPace = 4u << 10;
    static constexpr int kProbes = 40;
    allowDescriptors(4 * kDeafHosts * kConnectionsPerDeafHost + 64);
    std::string skipped;
    const std::string failure = runInPrivateNetwork([&] {
        in_addr_t readerHost = 0;
        std::vector<in_addr_t> deafHosts(kDeafHosts);
        skipped = hostfloods::addReaderAndDeafHosts(readerHost, deafHosts);
        if (!skipped.empty()) {
            return;
        }
        SRoad road;
        ASSERT_TRUE(road.start());

        // A screen with a quick file, written by a local program.
        uint8_t screen = 0;
        {
            HostConnection local(road.port);
            ASSERT_TRUE(local.send(netportroad::createScreen()));
            const Bytes created = netportroad::receiveFrame(local);
            ASSERT_EQ(created.size(), 36u) << road.service.output();
            screen = static_cast<uint8_t>(le(created, 16, 4));
            ASSERT_TRUE(local.send(pushframes::hostFrame(
                0x0008, 0x02, 3, quickfilehost::record(screen, kFileSize - kTail, kTail, kFileSize, Bytes(kTail, 7)))));
            ASSERT_TRUE(quickfilehost::waitForFile(local, screen, kFileSize)) << road.service.output();
        }

        const UniqueFd reading = networkhost::connectFrom(readerHost, road.port, sanitizer::stretched(60s), 65536);
        ASSERT_GE(reading.get(), 0);
        // Once before the idle size is taken: the answers' code paths are warm.
        ASSERT_TRUE(networkhost::sendAll(reading.get(), queryFrame(0x7FFF, 0x00, 1)));
        ASSERT_EQ(readFrame(reading.get()).size(), 8u) << road.service.output();
        const uint64_t idle = peakmemory::residentBytes(road.service.pid());

        // The reading host reads the whole file over and over; the last read at full speed.
        std::atomic<bool> stop{false};
        std::atomic<unsigned> wholeReads{0};
        std::string readFault;
        std::thread reader([&] {
            for (uint16_t sn = 100; !stop.load(); ++sn) {
                if (!networkhost::sendAll(
                        reading.get(),
                        pushframes::hostFrame(0x0008, 0x04, sn, quickfilehost::record(screen, 0, kFileSize)))) {
                    readFault = "the read request was not sent";
                    return;
                }
                Bytes stream;
                std::size_t sincePause = 0;
                for (;;) {
                    if (sincePause >= kPace && !stop.load()) {
                        std::this_thread::sleep_for(1ms);
                        sincePause = 0;
                    }
                    const Bytes frame = readFrame(reading.get());
                    sincePause += frame.size();
                    if (frame.empty()) {
                        readFault = "the answer stopped after " + std::to_string(stream.size()) + " bytes";
                        return;
                    }
                    if (stream.empty() && le(frame, 0, 2) == 0x00EF) {
                        break;  // busy: asked again
                    }
                    stream.insert(stream.end(), frame.begin(), frame.end());
                    if (stream.size() >= le(stream, 8, 4)) {
                        break;
                    }
                }
                if (stream.empty()) {
                    std::this_thread::sleep_for(10ms);
                    continue;
                }
                const quickfilehost::SReadResult result = quickfilehost::parseAnswer(stream, sn);
                if (!result.fault.empty() || result.answer.size() != kFileSize + quickfilehost::kHead) {
                    readFault = result.fault + " (" + std::to_string(result.answer.size()) + " bytes)";
                    return;
                }
                ++wholeReads;
            }
        });
        struct SJoin {
            std::atomic<bool>& stop;
            std::thread& thread;
            ~SJoin()
            {
                stop = true;
                if (thread.joinable()) {
                    thread.join();
                }
            }
        } joinReader{stop, reader};

        // The never-reading hosts ask for many large answers each.
        Bytes flood;
        for (uint16_t i = 0; i < kQueriesPerConnection; ++i) {
            const Bytes query = logoQuery(road.chassis, i);
            flood.insert(flood.end(), query.begin(), query.end());
        }
        std::vector<UniqueFd> deaf;
        for (const in_addr_t host : deafHosts) {
            for (std::size_t c = 0; c < kConnectionsPerDeafHost; ++c) {
                deaf.push_back(networkhost::connectFrom(host, road.port, sanitizer::stretched(30s), 4096));
                ASSERT_GE(deaf.back().get(), 0);
                ASSERT_TRUE(networkhost::sendAll(deaf.back().get(), flood));
            }
        }
        // Their answers fill the total: the service makes them until every one of these hosts waits for
        // room. Its memory grows (by less than the total where the allocator had pages kept) and then
        // holds still.
        const uint64_t grown =
            hostfloods::waitForResidentGrowth(road.service.pid(), idle, kShare, sanitizer::stretched(60s));
        std::printf("the never-reading hosts' answers: %.1f MiB more resident\n", double(grown) / (1 << 20));
        ASSERT_GE(grown, kShare) << "the never-reading hosts did not fill the total";

        // The reading host's own small queries, one at a time, on a connection of their own opened
        // now: one silent while the total filled (far longer in a sanitized service) would be
        // closed as idle before its first query. The first query, untimed, finds it accepted.
        const UniqueFd asking = networkhost::connectFrom(readerHost, road.port, sanitizer::stretched(30s));
        ASSERT_GE(asking.get(), 0);
        ASSERT_TRUE(networkhost::sendAll(asking.get(), queryFrame(0x7FFF, 0x00, 2)));
        ASSERT_EQ(readFrame(asking.get()).size(), 8u) << road.service.output();
        const unsigned readsBefore = wholeReads.load();
        std::chrono::microseconds worst{0};
        int answered = 0;
        for (int probe = 0; probe < kProbes; ++probe) {
            const auto asked = std::chrono::steady_clock::now();
            ASSERT_TRUE(networkhost::sendAll(asking.get(), queryFrame(0x7FFF, 0x00, uint16_t(10 + probe))));
            const Bytes answer = readFrame(asking.get());
            const auto took =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked);
            ASSERT_EQ(answer.size(), 8u) << "probe " << probe << road.service.output();
            EXPECT_EQ(le(answer, 0, 2), 0x00F1);
            worst = std::max(worst, took);
            ++answered;
            std::this_thread::sleep_for(20ms);
        }
        const unsigned readsDuring = wholeReads.load() - readsBefore;
        stop = true;
        reader.join();
        ::testing::Test::RecordProperty("worst_query_us", std::to_string(worst.count()));
        std::printf("%d queries beside a full total: worst %.1f ms; %u whole reads of the file meanwhile\n", answered,
                    double(worst.count()) / 1000.0, readsDuring);
        EXPECT_TRUE(readFault.empty()) << readFault;
        EXPECT_GE(wholeReads.load(), 1u);
        EXPECT_LT(worst, sanitizer::stretchedBusy(std::chrono::microseconds(100ms)));

        deaf.clear();
        EXPECT_EQ(road.service.stop(), 0);
    });
    if (!failure.empty() || !skipped.empty()) {
        GTEST_SKIP() << failure << skipped;
    }
}

TEST(AnswerRoomRoad, AHostPastItsShareOfAnswersHasItsWaitingCommandsRunOnceItReads)
{
    // Four connections of one host, each asking 300 large answers of about 20 KB (24 MB in all, past
    // what the sockets take and the host's 8 MiB share), the queries in turn over the connections so
    // that none comes near its own bound of output waiting (4 MiB) before the host waits for room.
    static constexpr std::size_t kConnections = 4;
    static constexpr uint16_t kQueriesPerConnection = 300;
    std::string skipped;
    const std::string failure = runInPrivateNetwork([&] {
        in_addr_t host = 0;
        skipped = networkhost::addNetworkAddress(host, 60);
        if (!skipped.empty()) {
            return;
        }
        SRoad road;
        ASSERT_TRUE(road.start());
        std::vector<UniqueFd> connections;
        connections.push_back(networkhost::connectFrom(host, road.port, sanitizer::stretched(20s), 4096));
        ASSERT_GE(connections.back().get(), 0);
        // Once before the idle size is taken: the answers' code paths are warm. The size is taken
        // once the service's memory holds still; the other connections come after it, so that none
        // is silent for long before the queries.
        std::string why;
        ASSERT_TRUE(networkhost::sendAll(connections[0].get(), logoQuery(road.chassis, 1)));
        ASSERT_EQ(readLogoAnswer(connections[0].get(), why), 1) << why << road.service.output();
        const uint64_t idle = hostfloods::settledResidentBytes(road.service.pid(), sanitizer::stretched(3s));
        for (std::size_t c = 1; c < kConnections; ++c) {
            connections.push_back(networkhost::connectFrom(host, road.port, sanitizer::stretched(20s), 4096));
            ASSERT_GE(connections.back().get(), 0);
        }

        for (uint16_t i = 0; i < kQueriesPerConnection; ++i) {
            for (const UniqueFd& fd : connections) {
                ASSERT_TRUE(networkhost::sendAll(fd.get(), logoQuery(road.chassis, uint16_t(100 + i))));
            }
        }
        // The service makes answers until the host holds its share, then holds still.
        const uint64_t grown =
            hostfloods::waitForResidentGrowth(road.service.pid(), idle, kShare / 2, sanitizer::stretched(60s));
        std::printf("answers waiting for the host: %.1f MiB more resident\n", double(grown) / (1 << 20));
        ASSERT_GE(grown, kShare / 2) << "the host's answers did not wait in the service";

        // One more command, behind the waiting ones on the first connection.
        ASSERT_TRUE(networkhost::sendAll(connections[0].get(), queryFrame(0x7FFF, 0x00, 7)));

        // Then the host reads everything, each connection on a thread of its own.
        std::vector<std::size_t> whole(kConnections, 0);
        std::vector<std::string> faults(kConnections);
        Bytes last;
        std::vector<std::thread> readers;
        for (std::size_t c = 0; c < kConnections; ++c) {
            readers.emplace_back([&, c] {
                for (uint16_t i = 0; i < kQueriesPerConnection; ++i) {
                    std::string fault;
                    const int sn = readLogoAnswer(connections[c].get(), fault);
                    if (sn != 100 + i) {
                        faults[c] =
                            "answer " + std::to_string(i) + ": " + (sn < 0 ? fault : "sn " + std::to_string(sn));
                        return;
                    }
                    ++whole[c];
                }
                if (c == 0) {
                    last = readFrame(connections[c].get());
                }
            });
        }
        for (std::thread& reader : readers) {
            reader.join();
        }
        std::size_t all = 0;
        for (std::size_t c = 0; c < kConnections; ++c) {
            EXPECT_EQ(whole[c], kQueriesPerConnection) << "connection " << c << ": " << faults[c];
            all += whole[c];
        }
        std::printf("%zu whole answers read after the host had waited for room\n", all);
        ASSERT_EQ(last.size(), 8u) << "the command sent after the host's share was passed did not run";
        EXPECT_EQ(le(last, 0, 2), 0x00F1);
        EXPECT_EQ(road.service.stop(), 0);
    });
    if (!failure.empty() || !skipped.empty()) {
        GTEST_SKIP() << failure << skipped;
    }
}
