// A user's health settings through the whole program: with monitoring switched on, a web client stores
// them, changes single keys through the health routes (the sender-mail route under its own "monior"
// spelling) and reads them back; the e-mail password it sent is never shown again.
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The "data" of a 200 answer in the code envelope, or null.
json post(httplib::Client& client, const std::string& path, const json& body)
{
    const auto result = client.Post(path, body.dump(), "application/json");
    // A failed transfer leaves the result empty, so it must be tested before its status is read.
    // Every failure here ends as null, which equals none of the objects the test expects, so the
    // caller's comparison fails.
    if (!result || result->status != 200 ||
        result->get_header_value("Content-Type") != "application/json;charset=UTF-8") {
        return nullptr;
    }
    // With exceptions off, a malformed body becomes a discarded value instead of a throw. That
    // value is not an object, so the next check turns it into null; the check also has to come
    // first because value() throws on anything but an object.
    const json answer = json::parse(result->body, nullptr, false);
    if (!answer.is_object() || answer.value("code", 0) != 20000 || answer.value("message", "") != "success") {
        return nullptr;
    }
    return answer["data"];
}

}  // namespace

// `shown` is the running expectation: each step edits it, then sends only the changed keys and
// compares the whole answer. A setter that disturbed another key would therefore fail, and the
// steps depend on their order.
TEST(HealthSettingsE2E, UserSettingsRoundTripThroughTheHealthRoutes)
{
    // The port is chosen before the start so that the service, through its environment, and the
    // client agree on it.
    const uint16_t httpPort = ServiceProcess::freePort();
    ScopedEnv http{"VORA_HTTP_PORT", std::to_string(httpPort)};
    ScopedEnv monitoring{"VORA_MONITOR", "1"};
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    httplib::Client client("127.0.0.1", httpPort);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    const auto deadline = std::chrono::steady_clock::now() + 25s;
    // Any HTTP answer, even an error status, ends the wait; only a failed transfer repeats it.
    // Running past the deadline is not reported here but by the first post below.
    while (!client.Get("/getParam?spdlog_level=1") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }

    // A user with nothing stored gets an empty object, which differs from the null of a failed
    // request.
    EXPECT_EQ(post(client, "/monitor/health/settings", {{"userID", "alice"}}), json::object()) << service.output();

    json settings = {
        {"is_fan_alert", false},
        {"is_rcv_temperature_alert", false},
        {"rcv_temperature_limit", 70},
        {"InputSignals",
         json::array({{{"slot_number", 1}, {"board_type", 3}, {"signal_index", 0}, {"is_input_selected", false}},
                      {{"slot_number", 1}, {"board_type", 3}, {"signal_index", 1}, {"is_input_selected", false}}})},
        {"email_address", "alarm@example.org"},
        {"email_password", "first-secret"},
        {"smtp_server", "smtp.example.org"},
        {"send_port", 25},
        {"rcv_mails", json::array({"ops@example.org"})},
    };
    // The password key stays in the answer with an empty value; it is not left out.
    json shown = settings;
    shown["email_password"] = "";
    EXPECT_EQ(post(client, "/monitor/health/setSettings", {{"userID", "alice"}, {"data", settings}}), shown);

    shown["is_fan_alert"] = true;
    EXPECT_EQ(post(client, "/monitor/health/setRcvFan", {{"userID", "alice"}, {"is_fan_alert", true}}), shown);
    shown["is_rcv_temperature_alert"] = true;
    shown["rcv_temperature_limit"] = 80;
    EXPECT_EQ(post(client, "/monitor/health/setRcvTemperatureInfo",
                   {{"userID", "alice"}, {"is_rcv_temperature_alert", true}, {"rcv_temperature_limit", 80}}),
              shown);
    // Both entries share slot 1 and board type 3, so only signal_index 1 picks the second; the
    // first must stay unselected.
    shown["InputSignals"][1]["is_input_selected"] = true;
    EXPECT_EQ(post(client, "/monitor/health/setInputSignalInfo",
                   {{"userID", "alice"},
                    {"slot_number", 1},
                    {"board_type", 3},
                    {"signal_index", 1},
                    {"is_input_selected", true}}),
              shown);
    shown["smtp_server"] = "smtp2.example.org";
    shown["send_port"] = 465;
    // The new password leaves `shown` unchanged. Both passwords contain "secret", so the single
    // search of the output at the end covers them.
    EXPECT_EQ(post(client, "/monior/health/setSenderMail",
                   {{"userID", "alice"},
                    {"smtp_server", "smtp2.example.org"},
                    {"send_port", 465},
                    {"email_password", "second-secret"}}),
              shown);
    // The list is replaced, not extended: the repeated first address must appear once, giving two
    // entries.
    shown["rcv_mails"] = json::array({"ops@example.org", "night@example.org"});
    EXPECT_EQ(post(client, "/monitor/health/setReceiverMails",
                   {{"userID", "alice"}, {"rcv_mails", {"ops@example.org", "night@example.org"}}}),
              shown);

    // Reading again shows that the changes were kept, not just echoed by the setters.
    EXPECT_EQ(post(client, "/monitor/health/settings", {{"userID", "alice"}}), shown);
    EXPECT_EQ(post(client, "/monitor/health/sendTestEmail", {{"userID", "alice"}}), shown);
    // Settings belong to one user: what alice stored must not appear for bob.
    EXPECT_EQ(post(client, "/monitor/health/settings", {{"userID", "bob"}}), json::object());

    // Only the system's own spelling of the sender-mail path exists; unusable bodies are refused.
    const auto spelled = client.Post("/monitor/health/setSenderMail", R"({"userID":"alice"})", "application/json");
    ASSERT_TRUE(spelled);
    EXPECT_EQ(spelled->status, 404);
    const auto refused = client.Post("/monitor/health/setRcvFan", R"({"userID":5})", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 405);
    EXPECT_TRUE(refused->body.empty());
    const auto getOfPost = client.Get("/monitor/health/settings");
    ASSERT_TRUE(getOfPost);
    EXPECT_EQ(getOfPost->status, 404);

    // The secret never reaches the console either.
    EXPECT_EQ(service.output().find("secret"), std::string::npos);
    EXPECT_EQ(service.stop(), 0) << service.output();
}
