// The receiver routes in the whole program: with VORA_MONITOR=1 the receiving-card capture reads
// the cards of the device library's stand-in (the file of receiving cards under the root) and the
// routes answer from its snapshot.
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "support/SourceDir.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Starts the service with monitoring on and a file of two receiving cards already in place, then
// asks both receiver routes over HTTP. The model route is polled until the cards show up in its
// answer, so the infos route is asked only once after that. A last request with an unusable body
// must be refused, and the service must still stop with 0.
TEST(ReceiverHttpApiE2E, CardsOfTheDeviceAreAnsweredByBothRoutes)
{
    const uint16_t httpPort = ServiceProcess::freePort();
    ScopedEnv http{"VORA_HTTP_PORT", std::to_string(httpPort)};
    ScopedEnv monitoring{"VORA_MONITOR", "1"};
    ServiceProcess service;
    const fs::path cards = service.rootPath("/data/local/videoProcessor/receivingCards.json");
    // The folder and the file must exist before start(); copy_file throws if the target is already
    // there.
    fs::create_directories(cards.parent_path());
    // The sample the documentation hands to a run: the net-port card's port 0 with two receiving cards.
    fs::copy_file(fs::path(testSourceDir()) / "sim/receivingCards.json", cards);
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    httplib::Client client("127.0.0.1", httpPort);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);

    // Asks for indexes 0 to 9 though the sample has two cards, so the answer must stop at index 1.
    const std::string query = R"({"boardId":4106,"boardType":132,"interfaceId":0,"startRecvIndex":0,"endRecvIndex":9})";
    // Compared as text, so key order and spacing count too.
    const std::string expected =
        R"({"ret":0,"message":"success","recvData":[{"recvIndex":0,"model":21},{"recvIndex":1,"model":22}]})";
    std::string body;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (body != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        const auto answer = client.Post("/monitor/receiver/model", query, "application/json");
        // A failed request gives an empty body, which never equals the expected text, so the loop
        // tries again until the deadline.
        body = answer ? answer->body : "";
    }
    EXPECT_EQ(body, expected) << service.output();

    const auto infos = client.Post("/monitor/receiver/infos", R"({"detectMode":1,"boardId":4106,"boardType":132})",
                                   "application/json");
    ASSERT_TRUE(infos);
    EXPECT_EQ(infos->status, 200);
    // With exceptions off, bad JSON gives a discarded value, which fails is_object() below and
    // prints the body.
    const json reply = json::parse(infos->body, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << infos->body;
    EXPECT_EQ(reply["code"], 20000);
    const json& cardsAnswered = reply["data"]["rcvData"];
    ASSERT_EQ(cardsAnswered.size(), 2U) << infos->body;
    EXPECT_EQ(cardsAnswered[0]["interfaceId"], 0);
    // 36.5 is exact in binary, so plain equality holds.
    EXPECT_EQ(cardsAnswered[0]["monitor"]["temperature"], 36.5);
    EXPECT_EQ(cardsAnswered[0]["monitor"]["bPower2Normal"], true);
    EXPECT_EQ(cardsAnswered[0]["monitor"]["bPower1Normal"], true);
    EXPECT_EQ(cardsAnswered[1]["monitor"]["bPower2Normal"], false);
    EXPECT_EQ(cardsAnswered[1]["model"], 22);

    // Valid JSON, but not an object.
    const auto refused = client.Post("/monitor/receiver/infos", "null", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 405);
    EXPECT_EQ(service.stop(), 0) << service.output();
}
