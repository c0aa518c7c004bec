// The websocket push server against a real client: client counts on connect and close, texts to
// every client cut at a NUL, replies through the read callback, the bound of 20 queued texts, and
// oversized upgrade requests refused within the device's memory bound.
#include "module/comm/WebSocketServer.h"
#include "support/Eventually.h"
#include "support/OversizedRequests.h"
#include "support/ServiceProcess.h"
#include "support/WebSocketTestClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class WebSocketServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setClientConnectCallBack([this](int count) {
            std::lock_guard lock(m_mutex);
            connects.push_back(count);
        });
        server.setClientCloseCallBack([this](int count) {
            std::lock_guard lock(m_mutex);
            closes.push_back(count);
        });
        server.start(port);
        ASSERT_TRUE(eventually([&] { return server.contextReady(); }));
    }
    std::unique_ptr<WebSocketTestClient> connect()
    {
        const int before = server.clientCount();
        auto client = std::make_unique<WebSocketTestClient>(port);
        EXPECT_TRUE(client->connected());
        EXPECT_TRUE(eventually([&] { return server.clientCount() == before + 1; }));
        return client;
    }
    std::vector<int> connectCounts()
    {
        std::lock_guard lock(m_mutex);
        return connects;
    }
    std::vector<int> closeCounts()
    {
        std::lock_guard lock(m_mutex);
        return closes;
    }

private:
    // Before the server: its callbacks run until it is gone.
    std::mutex m_mutex;
    std::vector<int> connects;
    std::vector<int> closes;

protected:
    const uint16_t port = ServiceProcess::freePort();
    WebSocketServer server;
};

}  // namespace

TEST_F(WebSocketServerTest, CountsClientsAndSendsEveryTextToEach)
{
    auto first = connect();
    auto second = connect();
    EXPECT_EQ(connectCounts(), (std::vector<int>{1, 2}));

    server.send("hello");
    server.send(std::string("cut\0here", 8));
    for (auto* client : {first.get(), second.get()}) {
        EXPECT_EQ(client->receiveText(), "hello");
        EXPECT_EQ(client->receiveText(), "cut");
    }

    first->close();
    ASSERT_TRUE(eventually([&] { return server.clientCount() == 1; }));
    EXPECT_EQ(closeCounts(), (std::vector<int>{1}));
    server.send("after");
    EXPECT_EQ(second->receiveText(), "after");
}

TEST_F(WebSocketServerTest, TextWithoutClientsIsNeverDelivered)
{
    server.send("lost");
    auto client = connect();
    EXPECT_EQ(client->receiveText(300ms), std::nullopt);
    server.send("kept");
    EXPECT_EQ(client->receiveText(), "kept");
}

TEST_F(WebSocketServerTest, ReadCallbackRepliesToTheSender)
{
    std::mutex seenMutex;
    std::vector<std::string> seen;
    server.setReadCallBack([&](const std::string& text, std::string& reply, bool& sendReply) {
        {
            std::lock_guard lock(seenMutex);
            seen.push_back(text);
        }
        if (text == "ping") {
            reply = "pong";
            sendReply = true;
        } else if (text == "quiet") {
            sendReply = true;  // with an empty reply: no answer
        }
    });
    auto client = connect();
    auto other = connect();
    ASSERT_TRUE(client->sendText("quiet"));
    ASSERT_TRUE(client->sendText("ping"));
    EXPECT_EQ(client->receiveText(), "pong") << "the empty reply sent nothing before it";
    EXPECT_EQ(other->receiveText(200ms), std::nullopt) << "replies go to the sender only";

    ASSERT_TRUE(client->sendText(std::string(3000, 'x')));
    ASSERT_TRUE(client->sendText(std::string("ab\0cd", 5)));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(seenMutex);
        return seen.size() == 4;
    }));
    std::lock_guard lock(seenMutex);
    EXPECT_EQ(seen[2], std::string(2047, 'x'));
    EXPECT_EQ(seen[3], "ab");
}

// A client that does not read holds the send thread; of the texts queued meanwhile only the newest
// 20 wait, and those reach the client in order once it reads again.
TEST_F(WebSocketServerTest, QueueKeepsTheNewestTwentyForASlowClient)
{
    auto client = connect();
    const std::string big(16 * 1024 * 1024, 'b');
    server.send(big);
    server.send(big);
    // The send thread writes the first text in part and then waits for the client's turn for the second.
    ASSERT_TRUE(eventually([&] { return server.queuedCount() == 0; }));
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 25; ++i) {
        server.send("t" + std::to_string(i));
    }
    EXPECT_EQ(server.queuedCount(), WebSocketServer::kQueueBound);

    std::vector<std::string> small;
    while (auto text = client->receiveText(sanitizer::stretched(30s))) {
        if (text->size() < 10) {
            small.push_back(*text);
            if (*text == "t24") {
                break;
            }
        }
    }
    std::vector<std::string> expected;
    for (int i = 5; i < 25; ++i) {
        expected.push_back("t" + std::to_string(i));
    }
    EXPECT_EQ(small, expected);
}

// Nothing asks for a second start, but one must not end the process: it is refused and the running
// server keeps its clients and delivers as before.
TEST_F(WebSocketServerTest, ASecondStartIsRefusedAndTheServerKeepsRunning)
{
    auto client = connect();
    server.start(ServiceProcess::freePort());
    EXPECT_EQ(server.clientCount(), 1);
    server.send("still here");
    EXPECT_EQ(client->receiveText(), "still here");
}

// An upgrade of every oversized shape is refused without being held: the library drops a head over
// its own bound without an answer and answers methods it does not know itself; an upgrade that is
// not a GET without a body is refused before it is upgraded. A normal client connects afterwards.
TEST_F(WebSocketServerTest, OversizedUpgradesAreRefusedWithinTheMemoryBound)
{
    const std::map<std::string, int> answered = {
        {"long request line", 0},        {"long header line", 0},   {"many headers", 0},
        {"PRI body with a length", 403}, {"PRI chunked body", 403}, {"BREW body with a length", 403},
        {"BREW chunked body", 403},
    };
    const pid_t self = ::getpid();
    for (const oversized::SShape& shape : oversized::shapes("/", oversized::upgradeLines())) {
        SCOPED_TRACE(shape.name);
        const auto known = answered.find(shape.name);
        const oversized::PeakGrowth growth(self);
        ASSERT_TRUE(growth.started());
        EXPECT_EQ(oversized::send(port, shape, 10s), known == answered.end() ? 400 : known->second);
        EXPECT_LT(growth.bytes(), oversized::kMemoryBound) << growth.bytes() / 1024 << " KiB";
        EXPECT_EQ(server.clientCount(), 0);
        EXPECT_TRUE(WebSocketTestClient(port).connected());
    }
}
