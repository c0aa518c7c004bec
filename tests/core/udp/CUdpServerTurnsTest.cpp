// Host datagrams leave the UDP server's thread for their sender's turn on the host-frame thread:
// what waits there is bounded per sender and in all, and a datagram past a bound (or while no
// host-frame thread runs) is dropped with a line, never handled on the server's own thread.
#include "core/udp/CUdpServer.h"
#include "core/udp/UdpTestPeer.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// The host-frame thread as the server sees it: tasks queued with their sender, run or dropped by
// the test.
class FakeTurns {
public:
    struct STask {
        sockaddr_in sender;
        std::function<void()> run;
        std::thread::id postedOn;
    };

    bool post(const sockaddr_in& sender, std::function<void()> task)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!running) {
            return false;
        }
        m_tasks.push_back({sender, std::move(task), std::this_thread::get_id()});
        return true;
    }
    std::size_t size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_tasks.size();
    }
    std::vector<STask> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_tasks, {});
    }

    std::atomic<bool> running{true};  // set before the datagrams that it concerns are sent

private:
    std::mutex m_mutex;
    std::vector<STask> m_tasks;
};

// A link check datagram (the 16-byte header and 4 payload bytes).
Bytes linkCheck()
{
    Bytes bytes(20, 0);
    bytes[0] = 0xAB;
    bytes[3] = 20;
    return bytes;
}

class UdpServerTurns : public ::testing::Test {
protected:
    static constexpr std::size_t kPerSender = 4;
    static constexpr std::size_t kInAll = 6;

    UdpServerTurns()
    {
        CUdpServer::Links links;
        links.hostTurn = [this](const sockaddr_in& sender, std::function<void()> task) {
            return m_turns.post(sender, std::move(task));
        };
        // Room for so many link checks per sender and in all: two bounds of different values.
        const std::size_t cost = CUdpServer::waitingCost(linkCheck().size());
        links.waitingPerSender = kPerSender * cost;
        links.waitingInAll = kInAll * cost;
        m_server = std::make_unique<CUdpServer>(0, links);
    }

    // Sends `count` link checks from `peer` and waits until the server has taken each (queued or dropped).
    void sendChecks(const UdpTestPeer& peer, std::size_t count)
    {
        const std::size_t seen = m_turns.size() + m_server->droppedDatagrams();
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(peer.sendTo(port(), linkCheck()));
            // One at a time: the kernel's buffer never drops one.
            ASSERT_TRUE(eventually([&] { return m_turns.size() + m_server->droppedDatagrams() == seen + i + 1; }));
        }
    }
    uint16_t port()
    {
        EXPECT_TRUE(m_server->waitBound(10s));
        return static_cast<uint16_t>(m_server->boundPort());
    }

    FakeTurns m_turns;
    std::unique_ptr<CUdpServer> m_server;
};
}  // namespace

TEST_F(UdpServerTurns, DatagramsWaitInTheirSendersTurnBoundedPerSenderAndInAll)
{
    // Two local programs: a local program's datagrams are one sender per loopback address.
    UdpTestPeer first;
    UdpTestPeer second("127.0.0.2");
    ASSERT_TRUE(first.valid() && second.valid());
    sendChecks(first, 6);
    EXPECT_EQ(m_turns.size(), kPerSender) << "the sender's share";
    EXPECT_EQ(m_server->droppedDatagrams(), 2u);
    sendChecks(second, 6);
    EXPECT_EQ(m_turns.size(), kInAll) << "the rest of the bound in all";
    EXPECT_EQ(m_server->droppedDatagrams(), 6u);

    std::vector<FakeTurns::STask> tasks = m_turns.take();
    std::size_t fromFirst = 0;
    for (const FakeTurns::STask& task : tasks) {
        EXPECT_NE(task.postedOn, std::this_thread::get_id());
        fromFirst += task.sender.sin_addr.s_addr == htonl(INADDR_LOOPBACK) ? 1 : 0;
    }
    EXPECT_EQ(fromFirst, kPerSender);
    EXPECT_GT(m_server->waitingBytes(), 0u);

    // A task dropped unrun (a stop clears the queues) gives its room back as one that ran does.
    tasks.clear();
    EXPECT_EQ(m_server->waitingBytes(), 0u);
    sendChecks(second, 4);
    EXPECT_EQ(m_turns.size(), kPerSender);
    EXPECT_EQ(m_server->droppedDatagrams(), 6u);
}

// However many sockets a local program sends from, its datagrams share one sender's bound.
TEST_F(UdpServerTurns, ALocalProgramsSocketsShareOneSendersBound)
{
    std::vector<std::unique_ptr<UdpTestPeer>> sockets;
    for (std::size_t i = 0; i < kInAll; ++i) {
        sockets.push_back(std::make_unique<UdpTestPeer>());
        ASSERT_TRUE(sockets.back()->valid());
        sendChecks(*sockets.back(), 1);
    }
    EXPECT_EQ(m_turns.size(), kPerSender);
    EXPECT_EQ(m_server->droppedDatagrams(), kInAll - kPerSender);
}

TEST_F(UdpServerTurns, WithoutAHostFrameThreadADatagramIsDroppedAndHoldsNothing)
{
    m_turns.running = false;
    UdpTestPeer peer;
    ASSERT_TRUE(peer.valid());
    sendChecks(peer, 2);
    EXPECT_EQ(m_server->droppedDatagrams(), 2u);
    EXPECT_EQ(m_server->waitingBytes(), 0u);
    // The services of the server's own thread are still served.
    ASSERT_TRUE(peer.sendTo(port(), std::string("jz-speed:250")));
    EXPECT_EQ(peer.receiveText(), std::string("jz-speed:250 OK"));
}
