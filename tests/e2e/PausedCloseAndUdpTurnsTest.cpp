// Hosts of the network against the whole program, in a private network namespace: connections
// whose reading the service paused are still let go when their host leaves, and a host sending
// datagrams takes its turn with the TCP hosts instead of running its commands beside them.
#include "core/udp/UdpTestPeer.h"
#include "platform/fd/UniqueFd.h"
#include "support/LittleEndianBytes.h"
#include "support/NetworkHost.h"
#include "support/PrivateNetwork.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/SanitizerSlowdown.h"
#include "support/ServiceProcess.h"
#include "support/ServiceUdpPort.h"
#include "support/TextCount.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using lebytes::le;
using networkhost::withNetworkHosts;
using serviceudp::startWithUdp;
using serviceudp::withUdpPort;
using textcount::countBetween;
using namespace std::chrono_literals;

// What the service logs for each link check it handles (each holds the host-frame thread 40 ms).
const std::string kLinkCheckRun = "CHostToArmFrame00ab00::localProcess data";

// Whether the connection is served: a heartbeat answered on the loop, then a query for an answer id
// nobody serves (the bare 8-byte answer 0x00F1) answered in the host's turn.
bool queryAnswered(int fd)
{
    if (!networkhost::sendAll(fd, networkhost::kHeartbeat) ||
        networkhost::receiveAll(fd, 8) != networkhost::kHeartbeatReply ||
        !networkhost::sendAll(fd, queryFrame(0x7FFF, 0x00, 7))) {
        return false;
    }
    const Bytes answer = networkhost::receiveAll(fd, 8);
    return answer.size() == 8 && le(answer, 0, 2) == 0x00F1;
}

// The thread id of the log line that holds `at` ("[th ID:n]"); empty when it has none.
std::string threadOfLine(const std::string& text, std::size_t at)
{
    const std::size_t start = text.rfind('\n', at);
    const std::size_t tag = text.find("[th ID:", start == std::string::npos ? 0 : start);
    if (tag == std::string::npos || tag > at) {
        return {};
    }
    const std::size_t end = text.find(']', tag);
    return text.substr(tag + 7, end - tag - 7);
}

}  // namespace

// 32 connections of 10.77.0.5 each send 2,000 link checks (40 KB): the service pauses their reading
// with most still unread. Then the hosts leave, half with a FIN and half with a reset. Their closes
// are seen at once: the link checks still queued are not run, and a new connection from .5 (whose
// 32 places they held) is answered.
TEST(PausedClose, ConnectionsThatLeaveWhilePausedFreeTheirHostAndRunNothingMore)
{
    static constexpr std::size_t kConnections = 32;
    const std::string skipped = withNetworkHosts({5}, [](const std::vector<in_addr_t>& addresses) {
        const in_addr_t address = addresses[0];
        ServiceProcess service(withUdpPort());
        const uint16_t udpPort = startWithUdp(service);
        ASSERT_NE(udpPort, 0) << service.output();
        const uint16_t port = service.waitListening();

        std::vector<UniqueFd> hosts;
        for (std::size_t i = 0; i < kConnections; ++i) {
            hosts.push_back(networkhost::connectFrom(address, port, sanitizer::stretched(std::chrono::seconds(60))));
            ASSERT_GE(hosts.back().get(), 0) << "connection " << i;
            ASSERT_TRUE(networkhost::sendAll(hosts.back().get(), networkhost::kHeartbeat));
            ASSERT_EQ(networkhost::receiveAll(hosts.back().get(), 8), networkhost::kHeartbeatReply)
                << "connection " << i << " kept";
        }
        const Bytes checks = networkhost::linkChecks(2000);
        for (const UniqueFd& host : hosts) {
            ASSERT_TRUE(networkhost::sendAll(host.get(), checks));
        }
        // Several link checks have run (40 ms each): the loop has long read what the bound let it.
        ASSERT_TRUE(service.waitForOutput(kLinkCheckRun)) << service.output();
        while (countBetween(service.output(), kLinkCheckRun, 0, std::string::npos) < 5) {
            ASSERT_TRUE(service.running());
            std::this_thread::sleep_for(20ms);
        }

        for (std::size_t i = 0; i < hosts.size(); ++i) {
            if (i % 2 == 0) {
                ASSERT_EQ(::shutdown(hosts[i].get(), SHUT_WR), 0);
            } else {
                const linger abort{1, 0};
                setsockopt(hosts[i].get(), SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
                hosts[i].reset();
            }
        }
        const auto closed = std::chrono::steady_clock::now();
        // A mark in the log, written by the UDP thread at once: the hosts have left by now.
        UdpTestPeer marker;
        ASSERT_TRUE(marker.sendTo(udpPort, std::string("rk-ver")));
        ASSERT_TRUE(marker.receiveText());
        ASSERT_TRUE(service.waitForOutput("tarvik rk-ver")) << service.output();

        UniqueFd next = networkhost::connectFrom(address, port, sanitizer::stretched(std::chrono::seconds(60)));
        ASSERT_GE(next.get(), 0);
        EXPECT_TRUE(queryAnswered(next.get())) << service.output();
        const auto answeredMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed).count();
        ::testing::Test::RecordProperty("new_connection_answered_ms", std::to_string(answeredMs));

        const std::string output = service.output();
        const std::size_t mark = output.find("tarvik rk-ver");
        const std::size_t after = countBetween(output, kLinkCheckRun, mark, std::string::npos);
        EXPECT_LT(after, 100u) << "link checks run after the hosts left";
        ::testing::Test::RecordProperty("link_checks_after_the_closes", std::to_string(after));
        std::printf("new connection answered %lld ms after the closes; %zu link checks ran after them\n",
                    static_cast<long long>(answeredMs), after);
        hosts.clear();
        next.reset();
        EXPECT_EQ(service.stop(), 0);
    });
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}

namespace {

// The device name in the basic information (answer 0x0060, 300 bytes: the zero-padded 64-byte
// field at 106), asked on `fd`; empty when no answer came.
std::string deviceName(int fd, uint16_t sn)
{
    if (!networkhost::sendAll(fd, queryFrame(0x0060, 0x00, sn))) {
        return {};
    }
    const Bytes frame = networkhost::receiveAll(fd, 8 + 300);
    if (frame.size() != 8 + 300 || le(frame, 0, 2) != 0x00F1) {
        return {};
    }
    const std::string field(frame.begin() + 8 + 106, frame.begin() + 8 + 170);
    return field.substr(0, field.find('\0'));
}

// The device-name change 0x0015 to `name`.
Bytes rename(const std::string& name)
{
    Bytes payload{static_cast<uint8_t>(name.size()), 0, 0, 0};
    payload.insert(payload.end(), name.begin(), name.end());
    return pushframes::hostFrame(0x0015, 0x00, 2, payload);
}

}  // namespace

// A host sends link checks, then a device-name change, and leaves while its link checks still run:
// with 3,000 of them its reading is paused by then, with 20 it is not. After a FIN, what it sent
// before is still read: the name is applied, and no link check runs for nobody. After a reset, what
// was not read is dropped, and the line says how many bytes (the name may or may not be applied).
// Either way a new connection from that address is answered.
TEST(PausedClose, WhatAHostSentBeforeItsFinRunsAResetSaysWhatItDropped)
{
    enum class EEnd { Fin, Reset };
    struct SRow {
        const char* name;  // also the device name the row sets
        EEnd end;
        std::size_t linkChecks;
        unsigned host;  // 10.77.0.N
    };
    const SRow rows[] = {
        {"fin-paused", EEnd::Fin, 3000, 11},
        {"fin-quick", EEnd::Fin, 20, 12},
        {"rst-paused", EEnd::Reset, 3000, 13},
        {"rst-quick", EEnd::Reset, 20, 14},
    };
    const std::string skipped = withNetworkHosts({9, 11, 12, 13, 14}, [&](const std::vector<in_addr_t>& addresses) {
        ServiceProcess service;
        ASSERT_TRUE(service.start());
        const uint16_t port = service.waitListening();
        ASSERT_NE(port, 0) << service.output();
        const UniqueFd reader = networkhost::connectFrom(addresses[0], port, sanitizer::stretched(60s));
        ASSERT_GE(reader.get(), 0);
        uint16_t sn = 100;
        ASSERT_EQ(deviceName(reader.get(), ++sn), "Processor") << service.output();

        for (std::size_t r = 0; r < std::size(rows); ++r) {
            const SRow& row = rows[r];
            SCOPED_TRACE(row.name);
            const in_addr_t address = addresses[r + 1];
            const std::string peer = "ip: 10.77.0." + std::to_string(row.host) + " port: ";
            const std::size_t rowStart = service.output().size();
            UniqueFd host = networkhost::connectFrom(address, port, sanitizer::stretched(60s));
            ASSERT_GE(host.get(), 0);
            Bytes batch = networkhost::linkChecks(row.linkChecks);
            const Bytes change = rename(row.name);
            batch.insert(batch.end(), change.begin(), change.end());
            ASSERT_TRUE(networkhost::sendAll(host.get(), batch));
            // A few link checks have run (40 ms each): the loop has long read what the bound let it.
            while (countBetween(service.output(), kLinkCheckRun, rowStart, std::string::npos) < 5) {
                ASSERT_TRUE(service.running());
                std::this_thread::sleep_for(20ms);
            }
            if (row.end == EEnd::Fin) {
                ASSERT_EQ(::shutdown(host.get(), SHUT_WR), 0);
            } else {
                const linger abort{1, 0};
                setsockopt(host.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
                host.reset();
            }

            // The end of the connection, told by the service: the line of its end, and the notice
            // that comes behind its last command.
            const std::regex endLine(peer +
                                     "[0-9]+ host (closed|reset) the connection( while its reading was paused)?(: "
                                     "([0-9]+) bytes it sent not read)?");
            std::smatch end;
            std::string rowText;
            const auto deadline = std::chrono::steady_clock::now() + sanitizer::stretched(30s);
            for (;;) {
                rowText = service.output().substr(rowStart);
                if (std::regex_search(rowText, end, endLine) &&
                    rowText.find("queries of a closed connection not run, info:" + peer) != std::string::npos) {
                    break;
                }
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << rowText;
                std::this_thread::sleep_for(20ms);
            }
            EXPECT_EQ(end.str(1), row.end == EEnd::Fin ? "closed" : "reset") << end.str(0);
            // A reset says how many bytes went unread.
            EXPECT_EQ(end[4].matched, row.end == EEnd::Reset) << end.str(0);
            if (row.end == EEnd::Fin) {
                // Another host reads the name the last command set.
                std::string name;
                const auto named = std::chrono::steady_clock::now() + sanitizer::stretched(30s);
                while ((name = deviceName(reader.get(), ++sn)) != row.name &&
                       std::chrono::steady_clock::now() < named) {
                    std::this_thread::sleep_for(50ms);
                }
                EXPECT_EQ(name, row.name) << service.output().substr(rowStart);
            } else {
                const std::size_t unread = end[4].matched ? std::stoul(end.str(4)) : 0;
                ::testing::Test::RecordProperty(std::string(row.name) + "_bytes_unread", std::to_string(unread));
                std::printf("%s: %zu bytes unread at the reset\n", row.name, unread);
                if (row.linkChecks == 3000) {
                    EXPECT_GT(unread, 0u) << "a paused connection had bytes unread";
                }
                EXPECT_LE(unread, batch.size());
            }
            // No link check of the host that left runs after its end was seen: the one running then,
            // at most.
            const std::size_t seen = rowStart + static_cast<std::size_t>(end.position(0));
            EXPECT_LE(countBetween(service.output(), kLinkCheckRun, seen, std::string::npos), 1u);

            UniqueFd next = networkhost::connectFrom(address, port, sanitizer::stretched(60s));
            ASSERT_GE(next.get(), 0);
            EXPECT_TRUE(queryAnswered(next.get())) << service.output().substr(rowStart);
        }
        EXPECT_EQ(service.stop(), 0);
    });
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}

// A host of the network sends link checks by datagram beside four TCP hosts doing the same. Another
// host's query waits, in order, for about one link check per busy host, and every link check runs
// on the thread that runs the query (the host-frame thread), none beside it.
TEST(UdpTurns, AHostSendingDatagramsTakesItsTurnWithTheTcpHosts)
{
    static constexpr std::size_t kTcpHosts = 4;
    const std::string skipped = withNetworkHosts({1, 2, 3, 4, 6}, [](const std::vector<in_addr_t>& addresses) {
        ServiceProcess service(withUdpPort());
        const uint16_t udpPort = startWithUdp(service);
        ASSERT_NE(udpPort, 0) << service.output();
        const uint16_t port = service.waitListening();

        std::vector<UniqueFd> tcpHosts;
        for (std::size_t i = 0; i < kTcpHosts; ++i) {
            tcpHosts.push_back(
                networkhost::connectFrom(addresses[i], port, sanitizer::stretched(std::chrono::seconds(60))));
            ASSERT_GE(tcpHosts.back().get(), 0);
            ASSERT_TRUE(networkhost::sendAll(tcpHosts.back().get(), networkhost::linkChecks(200)));
        }
        // The datagram host keeps link checks waiting for its turn until the test ends.
        UdpTestPeer udpHost("10.77.0.6");
        ASSERT_TRUE(udpHost.valid());
        std::atomic<bool> sending{true};
        std::thread sender([&] {
            const Bytes check = networkhost::linkChecks(1);
            while (sending.load()) {
                udpHost.sendTo(udpPort, check, "10.77.0.6");
                std::this_thread::sleep_for(5ms);
            }
        });
        while (countBetween(service.output(), kLinkCheckRun, 0, std::string::npos) < 10) {
            ASSERT_TRUE(service.running());
            std::this_thread::sleep_for(20ms);
        }

        UniqueFd local =
            networkhost::connectFrom(htonl(INADDR_LOOPBACK), port, sanitizer::stretched(std::chrono::seconds(60)));
        ASSERT_GE(local.get(), 0);
        EXPECT_TRUE(queryAnswered(local.get())) << service.output();
        sending = false;
        sender.join();

        const std::string output = service.output();
        const std::size_t query = output.rfind("CHostToArmFrame000100 localProcess");
        ASSERT_NE(query, std::string::npos) << output;
        const std::size_t arrival = output.rfind("tcpServerListenerCallback ip 127.0.0.1", query);
        ASSERT_NE(arrival, std::string::npos) << output;
        const std::string turnThread = threadOfLine(output, query);
        ASSERT_FALSE(turnThread.empty());
        std::size_t between = 0;
        std::size_t elsewhere = 0;
        for (std::size_t at = output.find(kLinkCheckRun, arrival); at < query;
             at = output.find(kLinkCheckRun, at + 1)) {
            ++between;
            elsewhere += threadOfLine(output, at) != turnThread ? 1 : 0;
        }
        // One per busy host (five), the one running at the arrival, and a few while the query
        // travels from the connect to the loop: against a datagram's link check beside every turn.
        EXPECT_LE(between, 10u) << output.substr(arrival, query - arrival);
        EXPECT_EQ(elsewhere, 0u) << "link checks run beside the host-frame thread";
        ::testing::Test::RecordProperty("link_checks_before_the_query", std::to_string(between));
        std::printf("%zu link checks ran between the other host's arrival and its query, %zu beside its thread\n",
                    between, elsewhere);
        tcpHosts.clear();
        EXPECT_EQ(service.stop(), 0);
    });
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}
