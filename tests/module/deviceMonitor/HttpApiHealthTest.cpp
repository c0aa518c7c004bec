// The health settings store and its twenty POST routes: copying one key, the reply text, the load
// and save messages, what each route copies, the rejections, and the write-only e-mail password.
#include "module/deviceMonitor/monitoring/HttpApiCommon.h"
#include "module/deviceMonitor/monitoring/HttpApiHealth.h"
#include "module/deviceMonitor/monitoring/MonitorTopics.h"
#include "runtime/message/SelfMessager.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <nlohmann/json.hpp>

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using MonitorMessage::tagMonitorParams;
using nlohmann::json;

namespace {

// Exercises the settings store through its route handlers, called directly with hand-made
// requests, so no server runs. A request goes in through post, data or store; the answer shows one
// user's settings, while a SaveListener collects the whole document that a change publishes for
// saving. Loads come in by a direct call or through their topic. Messages are awaited with a
// timeout, and a test that expects no further save asks for one more than it expects and lets the
// wait run out. A listener is created after the preparing stores when their saves should not
// count.
const std::string& topicOf(MonitorMessage::EMonitorOP op)
{
    return MonitorMessage::getMonitorMap().at(op);
}

// Collects what is published on "MonitorInfoSaveParams" while it lives.
class SaveListener {
public:
    // The callback keeps a pointer to this object, so the listener must stay where it is while
    // subscribed. The same {1, 1} and this are given again when unsubscribing.
    SaveListener()
    {
        SelfMessager::subcribeObj<tagMonitorParams>(
            topicOf(MonitorMessage::MonitorOP_InfoSaveParams),
            SMsgObj<tagMonitorParams>{{1, 1}, this, [this](tagMonitorParams& params) {
                                          // Messages may arrive while the test thread is inside
                                          // waitFor, so the list is touched under the lock on both
                                          // sides.
                                          std::lock_guard lock(m_mutex);
                                          m_received.push_back(params);
                                          m_arrived.notify_all();
                                      }});
    }
    // Unsubscribing comes before the members are destroyed, as the callback uses the mutex and the
    // list. No callback is needed to find the subscription, hence nullptr.
    ~SaveListener()
    {
        SelfMessager::unSubscribe<tagMonitorParams>(topicOf(MonitorMessage::MonitorOP_InfoSaveParams),
                                                    SMsgObj<tagMonitorParams>{{1, 1}, this, nullptr});
    }
    // The saves received so far, once `count` have arrived or the wait ended.
    std::vector<tagMonitorParams> waitFor(std::size_t count, std::chrono::milliseconds timeout = 3s)
    {
        std::unique_lock lock(m_mutex);
        // The outcome of the wait is dropped: after a timeout the caller gets fewer entries than
        // it asked for and has to check the size itself.
        m_arrived.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
        // A copy made under the lock, so later arrivals do not change what the test looks at.
        return m_received;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<tagMonitorParams> m_received;
};

// Writes without spaces and in member order, so comparing the text also checks the order of the
// keys.
std::string compact(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// The data is pasted in as it is and must already be compact JSON; the comparison is by exact
// text.
std::string reply(const std::string& data)
{
    return R"({"code":20000,"message":"success","data":)" + data + "}";
}

// The condition is tested before the clock, so it runs at least once; false means that the time
// ran out.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 3s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class HttpApiHealthTest : public ::testing::Test {
protected:
    httplib::Response post(const std::string& path, const std::string& body)
    {
        httplib::Request request;
        request.body = body;
        httplib::Response response;
        // at() throws for a path that is not bound, so a misspelled route fails the test instead
        // of being added.
        health.postRoutes().at(path)(request, response);
        return response;
    }
    // The "data" of a 200 answer of the route.
    json data(const std::string& path, const json& body)
    {
        const httplib::Response response = post(path, body.dump());
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.get_header_value("Content-Type"), "application/json;charset=UTF-8") << path;
        // Parsing is told not to throw; a body that is not JSON becomes a discarded value.
        const json answer = json::parse(response.body, nullptr, false);
        EXPECT_EQ(answer.value("code", 0), 20000) << response.body;
        EXPECT_EQ(answer.value("message", ""), "success") << response.body;
        // An answer without "data" gives null, which is not equal to an empty object, so the two
        // cases stay apart.
        return answer.contains("data") ? answer["data"] : json();
    }
    // Goes through the real route and therefore also publishes a save, which any listener alive at
    // that moment counts.
    void store(const std::string& user, const json& settings)
    {
        data("/monitor/health/setSettings", {{"userID", user}, {"data", settings}});
    }
    // Calls the load handler directly, so its effect can be checked right after the call. A
    // loadFlag of 0 is for the test that such a message is ignored.
    void load(const std::string& text, uint8_t loadFlag = 1)
    {
        tagMonitorParams params;
        params.loadFlag = loadFlag;
        params.params = text;
        health.loadHealthSettings(params);
    }

    // Each test has its own fixture object and so starts with an empty store.
    HttpApiHealth health{nullptr};
};

// A settings object with every key that a route changes, and the body that changes all of them.
const json kAllKeys = {
    {"is_video_input_alert", false},
    {"is_screen_freeze_alert", false},
    {"is_screen_black_alert", false},
    {"is_screen_light_zero_alert", false},
    {"is_network_cable_alert", false},
    {"is_alwaysdisplay_alert", false},
    {"is_connect_layout_alert", false},
    {"is_rcv_temperature_alert", false},
    {"rcv_temperature_limit", 60},
    {"is_rcv_humidity_alert", false},
    {"rcv_humidity_limit", 50},
    {"is_voltage1_alert", false},
    {"voltage1_min", 3},
    {"voltage1_max", 6},
    {"is_voltage2_alert", false},
    {"voltage2_min", 4},
    {"voltage2_max", 7},
    {"is_power1_alert", false},
    {"is_power2_alert", false},
    {"is_fan_alert", false},
    {"is_email_notify", false},
    {"continue_time_warn", 5},
    {"is_recovery_notify", false},
    {"email_address", "old@example.org"},
    {"email_password", "old-secret"},
    {"smtp_server", "smtp.old"},
    {"is_ssl_on", false},
    {"send_port", 25},
    {"rcv_mails", json::array({"a@example.org"})},
};

// Gives every key a value that differs from kAllKeys but has the same kind, since a value of
// another kind would not be copied: false becomes true, 25 becomes 125, "smtp.old" becomes
// "new-smtp.old".
json changedValues()
{
    json changed = kAllKeys;
    // items() refers to the elements of the copy, so assigning to value changes that copy and
    // leaves kAllKeys alone.
    for (auto& [key, value] : changed.items()) {
        if (value.is_boolean()) {
            value = true;
        } else if (value.is_number_integer()) {
            value = value.get<int>() + 100;
        } else if (value.is_string()) {
            value = "new-" + value.get<std::string>();
        } else {
            value = json::array({"b@example.org", "c@example.org"});
        }
    }
    return changed;
}

}  // namespace

// Each case parses a request and a stored object, copies the key "k" from the first to the second
// and compares the stored text. When the copy is refused, the stored object must come out
// unchanged.
TEST(HealthUpdateFieldValue, CopiesOnlyBetweenValuesOfTheSameKind)
{
    struct Case {
        const char* what;
        const char* src;
        const char* dst;
        const char* expected;
    };
    // Integers must fit a signed 32-bit value: -2147483648 is copied, 2147483648 is not. 1e2 is a
    // whole number but is parsed as floating point, so it does not count as an integer. Arrays and
    // objects are replaced as a whole, not merged: {"b":1} disappears under {"a":["s"]}. Null is
    // neither copied nor overwritten, and a key missing from the stored object is not added.
    const std::vector<Case> cases = {
        {"boolean", R"({"k":false})", R"({"k":true})", R"({"k":false})"},
        {"integer 1 against a boolean", R"({"k":1})", R"({"k":true})", R"({"k":true})"},
        {"negative integer", R"({"k":-5})", R"({"k":7})", R"({"k":-5})"},
        {"past 32 bits", R"({"k":2147483648})", R"({"k":1})", R"({"k":1})"},
        {"lowest 32-bit integer", R"({"k":-2147483648})", R"({"k":1})", R"({"k":-2147483648})"},
        {"fraction", R"({"k":1.5})", R"({"k":7})", R"({"k":7})"},
        {"exponent", R"({"k":1e2})", R"({"k":7})", R"({"k":7})"},
        {"integer against a fraction", R"({"k":3})", R"({"k":2.5})", R"({"k":2.5})"},
        {"string", R"({"k":"new"})", R"({"k":"old"})", R"({"k":"new"})"},
        {"string up to NUL", R"({"k":"ab\u0000cd"})", R"({"k":"x"})", R"({"k":"ab"})"},
        {"string against a number", R"({"k":"5"})", R"({"k":5})", R"({"k":5})"},
        {"array", R"({"k":[1,{"a":"s"}]})", R"({"k":[]})", R"({"k":[1,{"a":"s"}]})"},
        {"object", R"({"k":{"a":["s"]}})", R"({"k":{"b":1}})", R"({"k":{"a":["s"]}})"},
        {"array against an object", R"({"k":[1]})", R"({"k":{}})", R"({"k":{}})"},
        {"null request", R"({"k":null})", R"({"k":true})", R"({"k":true})"},
        {"null stored", R"({"k":true})", R"({"k":null})", R"({"k":null})"},
        {"missing in the request", R"({"other":1})", R"({"k":2})", R"({"k":2})"},
        {"missing in the stored object", R"({"k":1})", R"({"other":2})", R"({"other":2})"},
        {"request not an object", R"([1])", R"({"k":2})", R"({"k":2})"},
        {"stored not an object", R"({"k":1})", R"([2])", R"([2])"},
    };
    HttpApiHealth health(nullptr);
    for (const Case& c : cases) {
        rapidjson::Document dst;
        dst.Parse(c.dst);
        {
            // The request goes before the stored value is read: what was copied must not refer to it.
            rapidjson::Document src;
            src.Parse(c.src);
            ASSERT_FALSE(src.HasParseError()) << c.what;
            health.updateFieldValue(src, dst, "k");
            src.SetNull();
        }
        EXPECT_EQ(compact(dst), c.expected) << c.what;
    }
}

TEST_F(HttpApiHealthTest, TwentyPostRoutesUnderTheTablePaths)
{
    std::set<std::string> expected;
    for (const auto& [id, path] : HttpApiCommon::getHttpCmdMap()) {
        // Clearing the low byte selects one group of ids: 0x80200 to 0x802FF all give 0x80200, and
        // ids of other groups are left out.
        if ((id & ~0xFFU) == 0x80200) {
            expected.insert(path);
        }
    }
    std::set<std::string> bound;
    for (const auto& [path, handler] : health.postRoutes()) {
        bound.insert(path);
    }
    EXPECT_EQ(bound.size(), 20U);
    // Comparing the sets finds a route bound under a path outside the table as well as a table
    // entry without a handler.
    EXPECT_EQ(bound, expected);
    // This path is spelled "monior" in the table, and clients have to send it in exactly that
    // form.
    EXPECT_EQ(bound.count("/monior/health/setSenderMail"), 1U);
    EXPECT_TRUE(health.getRoutes().empty());
}

// An unknown or empty user id is not an error; the answer is a success with an empty object.
TEST_F(HttpApiHealthTest, NewStoreAnswersEveryUserWithEmptyData)
{
    EXPECT_EQ(health.commonResponse("anyone"), reply("{}"));
    EXPECT_EQ(health.commonResponse(""), reply("{}"));
    EXPECT_EQ(HttpApiHealth::getCommonResponse(), reply("{}"));
}

TEST_F(HttpApiHealthTest, StoringPublishesTheWholeDocumentAndTheReplyShowsTheUser)
{
    SaveListener saves;
    // The answer carries just this user's object, without the user id around it, while the
    // published text below holds every user.
    EXPECT_EQ(post("/monitor/health/setSettings", R"({"userID":"u1","data":{"is_fan_alert":false}})").body,
              reply(R"({"is_fan_alert":false})"));
    store("u2", {{"rcv_mails", json::array({"x@example.org"})}});
    const auto received = saves.waitFor(2);
    ASSERT_EQ(received.size(), 2U);
    // A save message is told from a load message by its flags: saveFlag is 1 and loadFlag stays 0.
    EXPECT_EQ(received[0].flag, 0);
    EXPECT_EQ(received[0].loadFlag, 0);
    EXPECT_EQ(received[0].saveFlag, 1);
    EXPECT_EQ(received[0].params, R"({"u1":{"is_fan_alert":false}})");
    // A new user is appended at the end.
    EXPECT_EQ(received[1].params, R"({"u1":{"is_fan_alert":false},"u2":{"rcv_mails":["x@example.org"]}})");
    EXPECT_EQ(health.commonResponse("u1"), reply(R"({"is_fan_alert":false})"));
    // "u" is only the beginning of "u1"; ids are compared over their whole length.
    EXPECT_EQ(health.commonResponse("u"), reply("{}"));

    // Storing again replaces the user's whole object.
    store("u1", {{"is_fan_alert", true}, {"send_port", 25}});
    EXPECT_EQ(health.commonResponse("u1"), reply(R"({"is_fan_alert":true,"send_port":25})"));
}

TEST_F(HttpApiHealthTest, EachKeyRouteCopiesExactlyItsOwnKeys)
{
    const std::vector<std::pair<const char*, std::vector<const char*>>> routes = {
        {"/monitor/health/setBInputAlert", {"is_video_input_alert"}},
        {"/monitor/health/setScreenFreeze", {"is_screen_freeze_alert"}},
        {"/monitor/health/setScreenBlack", {"is_screen_black_alert"}},
        {"/monitor/health/setScreenLightisZero", {"is_screen_light_zero_alert"}},
        {"/monitor/health/setRcvCableErrorRate", {"is_network_cable_alert"}},
        {"/monitor/health/setBAlwaysDisplay", {"is_alwaysdisplay_alert"}},
        {"/monitor/health/setRcvConnectLayout", {"is_connect_layout_alert"}},
        {"/monitor/health/setRcvTemperatureInfo", {"is_rcv_temperature_alert", "rcv_temperature_limit"}},
        {"/monitor/health/setRcvHumidity", {"is_rcv_humidity_alert", "rcv_humidity_limit"}},
        {"/monitor/health/setRcvVoltage",
         {"is_voltage1_alert", "voltage1_min", "voltage1_max", "is_voltage2_alert", "voltage2_min", "voltage2_max"}},
        {"/monitor/health/setRcvPSU", {"is_power1_alert", "is_power2_alert"}},
        {"/monitor/health/setRcvFan", {"is_fan_alert"}},
        {"/monitor/health/setBEmailNotify", {"is_email_notify", "continue_time_warn"}},
        {"/monitor/health/setBRecoveryNotify", {"is_recovery_notify"}},
        {"/monior/health/setSenderMail", {"email_address", "email_password", "smtp_server", "is_ssl_on", "send_port"}},
        {"/monitor/health/setReceiverMails", {"rcv_mails"}},
    };
    // The body changes all keys at once, so a route that copies one key too many shows up as well
    // as one that copies too few.
    const json changed = changedValues();
    json body = changed;
    body["userID"] = "web";
    for (const auto& [path, keys] : routes) {
        // Puts the old values back before each route, so a change made by the previous one cannot
        // hide a missing copy.
        store("web", kAllKeys);
        json expected = kAllKeys;
        for (const char* key : keys) {
            expected[key] = changed[key];
        }
        // Answers blank the password, so this loop cannot see whether setSenderMail copied it;
        // EmailPasswordIsWriteOnly checks that in the saved text.
        expected["email_password"] = "";
        EXPECT_EQ(data(path, body), expected) << path;
    }
}

// A key route changes settings that exist and does not create a user. For a known user it
// publishes even when no value was taken over.
TEST_F(HttpApiHealthTest, KeyRoutesSaveForAKnownUserOnly)
{
    SaveListener saves;
    // No settings for this user: nothing changes and nothing is published.
    EXPECT_EQ(post("/monitor/health/setRcvFan", R"({"userID":"nobody","is_fan_alert":true})").body, reply("{}"));
    store("u", {{"is_fan_alert", false}, {"voltage1_min", 1}, {"voltage1_max", 9}});
    // A value of another kind is skipped, and the save still goes out.
    EXPECT_EQ(data("/monitor/health/setRcvFan", {{"userID", "u"}, {"is_fan_alert", 1}})["is_fan_alert"], false);
    EXPECT_EQ(data("/monitor/health/setRcvFan", {{"userID", "u"}, {"is_fan_alert", true}})["is_fan_alert"], true);
    // Only the keys the body carries change.
    EXPECT_EQ(data("/monitor/health/setRcvVoltage", {{"userID", "u"}, {"voltage1_min", 2}}),
              json({{"is_fan_alert", true}, {"voltage1_min", 2}, {"voltage1_max", 9}}));
    // Four saves are expected: the store and the three changes for "u". Asking for five uses up
    // the 500 ms and would catch one published for "nobody".
    const auto received = saves.waitFor(5, 500ms);
    ASSERT_EQ(received.size(), 4U);
    // The save after the integer 1 still holds false. The keys are in alphabetical order because
    // the test's JSON library sorts them when it writes the request.
    EXPECT_EQ(received[1].params, R"({"u":{"is_fan_alert":false,"voltage1_max":9,"voltage1_min":1}})");
    EXPECT_EQ(received[3].params, R"({"u":{"is_fan_alert":true,"voltage1_max":9,"voltage1_min":2}})");
}

TEST_F(HttpApiHealthTest, StoringWithoutAnObjectChangesNothingButSaves)
{
    store("u", {{"is_fan_alert", false}});
    // Created after the first store, so the four saves counted below belong to the four bodies.
    SaveListener saves;
    // "data" is missing, an array, a string and null. None of them replaces the settings of "u",
    // and null does not create the user "v".
    for (const char* body : {R"({"userID":"u"})", R"({"userID":"u","data":[1]})", R"({"userID":"u","data":"x"})",
                             R"({"userID":"v","data":null})"}) {
        const httplib::Response response = post("/monitor/health/setSettings", body);
        EXPECT_EQ(response.status, 200) << body;
    }
    EXPECT_EQ(health.commonResponse("u"), reply(R"({"is_fan_alert":false})"));
    EXPECT_EQ(health.commonResponse("v"), reply("{}"));
    const auto received = saves.waitFor(4);
    ASSERT_EQ(received.size(), 4U);
    // The last save still has "u" alone, so "v" was not added to the document either.
    EXPECT_EQ(received[3].params, R"({"u":{"is_fan_alert":false}})");
}

TEST_F(HttpApiHealthTest, UnusableBodiesAreRefusedOnEveryRoute)
{
    store("u", {{"is_fan_alert", false}});
    SaveListener saves;
    // 100000 nested arrays must be refused with an ordinary answer; parsing them must not exhaust
    // the stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string deepData = R"({"userID":"u","data":)" + std::string(50000, '{') + "";
    // Apart from its length this body is well formed and names a known user, so only the size
    // limit can refuse it. The padding alone has kMaxBodyBytes characters, and the text around it
    // takes the body over the limit.
    const std::string large = R"({"userID":"u","data":{"is_fan_alert":true,"pad":")" +
                              std::string(HttpApiHealth::kMaxBodyBytes, 'x') + "\"}}";
    for (const auto& [path, handler] : health.postRoutes()) {
        // In order: not an object, not JSON, empty, no userID, a userID that is not a string, and
        // text after the object; then the two nested bodies and the oversized one.
        for (const std::string& body :
             {std::string("[1]"), std::string("not json"), std::string(""), std::string(R"({"is_fan_alert":true})"),
              std::string(R"({"userID":5})"), std::string(R"({"userID":"u"} x)"), deep, deepData, large}) {
            const httplib::Response response = post(path, body);
            EXPECT_EQ(response.status, 405) << path << " " << body.substr(0, 40);
            // A refusal has no JSON envelope; the status is the whole answer.
            EXPECT_TRUE(response.body.empty()) << path;
        }
    }
    // Some of the refused bodies carried is_fan_alert true, so a partly applied request would be
    // visible here.
    EXPECT_EQ(health.commonResponse("u"), reply(R"({"is_fan_alert":false})"));
    // A save published after them arrives alone.
    health.saveHealthSettings();
    // Waits for a second save that must not come. One message in all means that none of the
    // refused requests published anything.
    EXPECT_EQ(saves.waitFor(2, 500ms).size(), 1U);
}

TEST_F(HttpApiHealthTest, ReadingAndTestEmailAnswerAlikeAndPublishNothing)
{
    store("u", {{"is_fan_alert", true}, {"rcv_mails", json::array({"r@example.org"})}});
    SaveListener saves;
    const std::string expected = reply(R"({"is_fan_alert":true,"rcv_mails":["r@example.org"]})");
    // The body carries a changed value on purpose: reading routes use the userID and must ignore
    // the other keys.
    EXPECT_EQ(post("/monitor/health/settings", R"({"userID":"u","is_fan_alert":false})").body, expected);
    EXPECT_EQ(post("/monitor/health/sendTestEmail", R"({"userID":"u","is_fan_alert":false})").body, expected);
    EXPECT_EQ(post("/monitor/health/settings", R"({"userID":"x"})").body, reply("{}"));
    // This one save gives the listener something to receive; a second one would have to come from
    // the reading routes.
    health.saveHealthSettings();
    EXPECT_EQ(saves.waitFor(2, 500ms).size(), 1U);
}

// An element is found by slot_number, board_type and signal_index together. The list holds near
// misses before the match and a twin after it, to show that the search skips the former and stops
// before the latter.
TEST_F(HttpApiHealthTest, InputSignalChangesTheFirstMatchingElementOnly)
{
    const json element = {{"slot_number", 2},           {"board_type", 7},           {"signal_index", 1},
                          {"is_input_selected", false}, {"is_expect_format", false}, {"expect_width", 1920},
                          {"expect_height", 1080},      {"expect_frame_rate", 60}};
    // Differs from the wanted element in signal_index alone, so comparing just two of the ids
    // would change the wrong entry.
    json other = element;
    other["signal_index"] = 0;
    // Missing ids count as 0; an id of another kind matches nothing.
    const json defaults = {{"expect_width", 1}};
    const json textId = {{"slot_number", "2"}, {"board_type", 7}, {"signal_index", 1}, {"expect_width", 2}};
    // Index 0 is no object, 1 has a text id, 2 has another signal_index, 3 is the first match, 4
    // is its twin and 5 has no ids at all.
    const json settings = {{"InputSignals", json::array({"not an object", textId, other, element, element, defaults})}};
    store("u", settings);
    SaveListener saves;

    const json change = {{"userID", "u"},
                         {"slot_number", 2},
                         {"board_type", 7},
                         {"signal_index", 1},
                         {"is_input_selected", true},
                         {"expect_width", 3840},
                         {"expect_frame_rate", 50.5}};
    // Only index 3 changes. expect_frame_rate stays 60 because 50.5 is a fraction and the stored
    // value is an integer.
    json expected = settings;
    expected["InputSignals"][3]["is_input_selected"] = true;
    expected["InputSignals"][3]["expect_width"] = 3840;
    EXPECT_EQ(data("/monitor/health/setInputSignalInfo", change), expected);

    // Ids absent from an element are 0.
    const json zero = {
        {"userID", "u"}, {"slot_number", 0}, {"board_type", 0}, {"signal_index", 0}, {"expect_width", 9}};
    // Ids 0, 0, 0 match the element at index 5, whose expect_width goes from 1 to 9. The earlier
    // change at index 3 must still be there.
    expected["InputSignals"][5]["expect_width"] = 9;
    EXPECT_EQ(data("/monitor/health/setInputSignalInfo", zero), expected);
    ASSERT_EQ(saves.waitFor(2).size(), 2U);

    // Without all three ids as integers, or without a matching element, nothing changes and nothing is saved.
    json noIndex = change;
    noIndex.erase("signal_index");
    json textIndex = change;
    textIndex["signal_index"] = "1";
    json unknown = change;
    unknown["slot_number"] = 9;
    // The answer is still a success with the current settings; the client is not told that nothing
    // matched.
    for (const json& body : {noIndex, textIndex, unknown}) {
        EXPECT_EQ(data("/monitor/health/setInputSignalInfo", body), expected) << body;
    }
    // This store publishes the third save. The change against the empty list publishes none, so
    // the count below is 3 although 4 are awaited.
    store("empty", {{"InputSignals", json::array()}});
    json empty = change;
    empty["userID"] = "empty";
    EXPECT_EQ(data("/monitor/health/setInputSignalInfo", empty), json({{"InputSignals", json::array()}}));
    EXPECT_EQ(saves.waitFor(4, 500ms).size(), 3U);
}

// The sender account's password is accepted, stored and saved, but every answer carries "".
TEST_F(HttpApiHealthTest, EmailPasswordIsWriteOnly)
{
    SaveListener saves;
    const json stored = {{"email_address", "a@example.org"}, {"email_password", "first-secret"}, {"send_port", 25}};
    const json shown = {{"email_address", "a@example.org"}, {"email_password", ""}, {"send_port", 25}};
    EXPECT_EQ(data("/monitor/health/setSettings", {{"userID", "u"}, {"data", stored}}), shown);
    EXPECT_EQ(data("/monitor/health/settings", {{"userID", "u"}}), shown);
    EXPECT_EQ(data("/monitor/health/sendTestEmail", {{"userID", "u"}}), shown);
    // The body names no key to change, yet this route publishes: it is the second of the three
    // saves counted below, as the two reading routes send none.
    EXPECT_EQ(data("/monitor/health/setRcvFan", {{"userID", "u"}}), shown);
    EXPECT_EQ(health.commonResponse("u"),
              reply(R"({"email_address":"a@example.org","email_password":"","send_port":25})"));

    // The answer looks the same as before the change, so the new password can be confirmed only in
    // the published text.
    EXPECT_EQ(data("/monior/health/setSenderMail", {{"userID", "u"}, {"email_password", "second-secret"}}), shown);
    const auto received = saves.waitFor(3);
    ASSERT_EQ(received.size(), 3U);
    // The published text must hold the real password, or a later load would bring back an empty
    // one.
    EXPECT_EQ(json::parse(received[0].params)["u"]["email_password"], "first-secret");
    EXPECT_EQ(json::parse(received[2].params)["u"]["email_password"], "second-secret");

    // Loaded settings are answered the same way.
    load(R"({"w":{"email_password":"loaded-secret","is_fan_alert":true}})");
    EXPECT_EQ(health.commonResponse("w"), reply(R"({"email_password":"","is_fan_alert":true})"));
    // Publishes the document as it now stands, which shows what was loaded behind the blanked
    // answer.
    health.saveHealthSettings();
    const auto afterLoad = saves.waitFor(4);
    ASSERT_EQ(afterLoad.size(), 4U);
    // "u" is gone from the text, as the load replaced the whole document and not only the entry
    // for "w".
    EXPECT_EQ(afterLoad[3].params, R"({"w":{"email_password":"loaded-secret","is_fan_alert":true}})");
}

TEST_F(HttpApiHealthTest, LoadReplacesTheDocumentOnlyWithAnObject)
{
    store("u", {{"is_fan_alert", false}});
    const std::string before = health.commonResponse("u");
    // The text is a valid object, so the zero flag alone makes the store ignore it; the first
    // comparison in the loop below would show a change.
    load(R"({"v":{"is_fan_alert":true}})", 0);
    // An array, a string, plain text, nothing, an object with text after it, an unclosed object
    // and a number: none may disturb the settings in place.
    for (const char* text : {R"([{"v":{}}])", R"("text")", "not json", "", R"({"v":{}} x)", R"({"v":{})", "42"}) {
        load(text);
        EXPECT_EQ(health.commonResponse("u"), before) << text;
    }
    // White space around the object is accepted, unlike the trailing "x" above.
    load(R"( {"v":{"is_fan_alert":true}} )");
    EXPECT_EQ(health.commonResponse("v"), reply(R"({"is_fan_alert":true})"));
    // The load does not merge: a user missing from the loaded text has no settings any more.
    EXPECT_EQ(health.commonResponse("u"), reply("{}"));
    // The routes work on the loaded document.
    EXPECT_EQ(data("/monitor/health/setRcvFan", {{"userID", "v"}, {"is_fan_alert", false}}),
              json({{"is_fan_alert", false}}));
}

TEST_F(HttpApiHealthTest, LoadMessageArrivesThroughItsTopic)
{
    tagMonitorParams params;
    params.loadFlag = 1;
    params.params = R"({"v":{"is_fan_alert":true}})";
    SelfMessager::publish(topicOf(MonitorMessage::MonitorOP_InfoLoadParams), params);
    // Delivery through the topic may take place after publish returns, so the result is polled.
    EXPECT_TRUE(waitUntil([&] { return health.commonResponse("v") == reply(R"({"is_fan_alert":true})"); }));
}

TEST_F(HttpApiHealthTest, UsersBeyondTheBoundAreNotAdded)
{
    // Fills the store to its bound with distinct ids, starting from the empty store of a new
    // fixture.
    for (std::size_t i = 0; i < HttpApiHealth::kMaxUsers; ++i) {
        store("user" + std::to_string(i), {{"n", static_cast<int>(i)}});
    }
    // The refusal is a normal success answer with an empty object, since data() also checks the
    // status and the code; a client sees it by the missing settings.
    EXPECT_EQ(data("/monitor/health/setSettings", {{"userID", "late"}, {"data", {{"n", 1}}}}), json::object());
    // Known users are still changed.
    EXPECT_EQ(data("/monitor/health/setSettings", {{"userID", "user0"}, {"data", {{"n", 7}}}}), json({{"n", 7}}));
}

TEST_F(HttpApiHealthTest, ConcurrentClientsKeepEveryChange)
{
    constexpr int kClients = 4;
    constexpr int kRounds = 50;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        // The client number is copied into the lambda, because the loop changes c while earlier
        // threads are still running.
        clients.emplace_back([this, c] {
            const std::string user = "c" + std::to_string(c);
            for (int round = 0; round < kRounds; ++round) {
                httplib::Request request;
                httplib::Response response;
                // The first request sets the flag to false and the second sets it to true, so each
                // round depends on both. The last round must leave true and 49; another client's
                // request overwriting the shared document would lose one of them.
                request.body = json({{"userID", user}, {"data", {{"round", round}, {"is_fan_alert", false}}}}).dump();
                health.postRoutes().at("/monitor/health/setSettings")(request, response);
                request.body = json({{"userID", user}, {"is_fan_alert", true}}).dump();
                health.postRoutes().at("/monitor/health/setRcvFan")(request, response);
            }
        });
    }
    // The threads use the fixture and the vector, so all must have ended before the results are
    // read.
    for (auto& client : clients) {
        client.join();
    }
    for (int c = 0; c < kClients; ++c) {
        EXPECT_EQ(health.commonResponse("c" + std::to_string(c)),
                  reply(R"({"is_fan_alert":true,"round":)" + std::to_string(kRounds - 1) + "}"));
    }
}

// Every store replaces the user's object; what it replaced must not pile up in the store's memory.
TEST_F(HttpApiHealthTest, RepeatedStoresKeepMemoryBounded)
{
    const json settings = {{"rcv_mails", json::array()}, {"note", std::string(16 * 1024, 'n')}};
    store("u", settings);
    // Counts the bytes in use after the first store, so one copy of the settings is already part
    // of the baseline.
    const std::size_t before = mallinfo2().uordblks;
    for (int round = 0; round < 2000; ++round) {
        json next = settings;
        next["round"] = round;
        store("u", next);
    }
    // 2000 stores of 16 KiB are over 30 MiB when nothing is given back.
    EXPECT_LT(mallinfo2().uordblks, before + 4 * 1024 * 1024);
    // The last round and the long text must read back intact, so giving memory back did not damage
    // what is still stored.
    EXPECT_EQ(data("/monitor/health/settings", {{"userID", "u"}})["round"], 1999);
    EXPECT_EQ(data("/monitor/health/settings", {{"userID", "u"}})["note"], settings["note"]);
}
