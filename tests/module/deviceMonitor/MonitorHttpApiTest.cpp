// The monitor HTTP API: the route table and merged maps, the device readings and check routes with
// their envelopes, and the routes served by the HTTP server of the communication services.
#include "module/comm/CommManager.h"
#include "module/deviceMonitor/MonitorManager.h"
#include "module/deviceMonitor/MonitorStartup.h"
#include "module/deviceMonitor/monitoring/DataFilterBase.h"
#include "module/deviceMonitor/monitoring/HttpApiCommon.h"
#include "module/deviceMonitor/monitoring/MonitorDataHandingManager.h"
#include "module/deviceMonitor/monitoring/MonitorTopics.h"
#include "runtime/message/SelfMessager.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using MonitorMessage::tagMonitorPipelineSettings;

namespace {

// Collects what is published on "MonitorPipeline" while it lives.
class PipelineListener {
public:
    PipelineListener()
    {
        // The destructor hands back the same topic, the same {1, 1} and the same object with a
        // null handler, so a change to the key here has to be made there as well.
        SelfMessager::subcribeObj<tagMonitorPipelineSettings>(
            topic(), SMsgObj<tagMonitorPipelineSettings>{{1, 1}, this, [this](tagMonitorPipelineSettings& settings) {
                                                             // The handler may run on a publisher's thread while
                                                             // the test reads the list, hence the lock. The
                                                             // settings are copied because the reference belongs
                                                             // to the publisher.
                                                             std::lock_guard lock(m_mutex);
                                                             m_received.push_back(settings);
                                                             m_arrived.notify_all();
                                                         }});
    }
    ~PipelineListener()
    {
        // A destructor's body runs before the members go, so the subscription ends while the mutex
        // and the list it writes to still exist.
        SelfMessager::unSubscribe<tagMonitorPipelineSettings>(
            topic(), SMsgObj<tagMonitorPipelineSettings>{{1, 1}, this, nullptr});
    }
    // The settings received so far, once `count` have arrived or the wait ended.
    std::vector<tagMonitorPipelineSettings> waitFor(std::size_t count, std::chrono::milliseconds timeout = 3s)
    {
        std::unique_lock lock(m_mutex);
        // The count is tested under the lock and again after each wake-up, so messages that came
        // before the call are counted too. When the time runs out the list is returned as it
        // stands, possibly shorter than asked, so callers check its size themselves.
        m_arrived.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
        return m_received;
    }

private:
    // Returning a reference relies on getMonitorMap handing out one lasting map. A topic missing
    // from the table makes at() throw instead of subscribing to an empty name.
    static const std::string& topic() { return MonitorMessage::getMonitorMap().at(MonitorMessage::MonitorOP_Pipeline); }
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<tagMonitorPipelineSettings> m_received;
};

class MonitorHttpApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        monitor->getHttpApiGetInterfaces(getRoutes);
        monitor->getHttpApiPostInterfaces(postRoutes);
    }

    httplib::Response get(const std::string& path)
    {
        httplib::Request request;
        request.body = "ignored";
        httplib::Response response;
        // The handler is called directly, with no server in between, so the status and headers
        // seen afterwards are those it set itself. at() throws for an unbound path, where
        // operator[] would quietly add an empty handler. The body set above must leave the reading
        // unchanged.
        getRoutes.at(path)(request, response);
        return response;
    }
    httplib::Response post(const std::string& path, const std::string& body)
    {
        httplib::Request request;
        request.body = body;
        httplib::Response response;
        postRoutes.at(path)(request, response);
        return response;
    }
    void storeSample()
    {
        MonitorModel::__DeviceMonitorData record;
        record.temperature = -250;
        record.memoryTotal = 2000000;
        record.memoryAvailable = 500000;
        // 7.1 has no exact binary form. The float widened to a double is what the cpu reading
        // later prints as 7.099999904632568.
        record.cpuUsage = 7.1F;
        // The paths are given in reverse order on purpose: the disk reading lists "/" before
        // "/data", so the reply follows the sorted keys and not the order of insertion.
        record.diskCapacity = {{"/data", 2048}, {"/", 512}};
        monitor->getMonitorDataHandingManager()->traferDeviceMonitorData(record);
    }

    // Members are destroyed in reverse order, so the two route maps and their handlers go before
    // the manager that filled them.
    std::unique_ptr<MonitorManager, void (*)(MonitorManager*)> monitor{createMonitorManager(), deleteMonitorManager};
    MonitorHttpRouteMap getRoutes;
    MonitorHttpRouteMap postRoutes;
};

// The body is compared as text, not as parsed JSON, so key order, spacing and number format are
// all part of what is pinned.
void expectJson(const httplib::Response& response, const std::string& body)
{
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.get_header_value("Content-Type"), "application/json;charset=UTF-8");
    EXPECT_EQ(response.body, body);
}

}  // namespace

TEST(MonitorRouteTable, ThirtyRoutesInThreeBlocks)
{
    const auto& table = HttpApiCommon::getHttpCmdMap();
    ASSERT_EQ(table.size(), 30U);
    std::set<std::string> paths;
    for (const auto& [id, path] : table) {
        // An id splits into a block and a low byte: 0x80217 gives block 0x80200 and low byte 0x17,
        // whose last digit is 7. Numbering goes from 0x09 straight to 0x10, so a last digit of A
        // to F fails.
        const uint32_t low = id & 0xFF;
        EXPECT_TRUE((id & ~0xFFU) == 0x80100 || (id & ~0xFFU) == 0x80200) << std::hex << id;
        EXPECT_LE(low & 0x0F, 9U) << std::hex << id << ": hexadecimal digits run like decimal ones";
        paths.insert(path);
    }
    // Equal paths would collapse in the set, so 30 here means that no two ids share a path.
    EXPECT_EQ(paths.size(), 30U);
    // The path is pinned with the spelling "monior", and the last check pins that the table has no
    // entry under the other spelling. Clients have to send it exactly as it stands here.
    EXPECT_EQ(table.at(static_cast<HttpApiCommon::EHttpApiOP>(0x80217)), "/monior/health/setSenderMail");
    EXPECT_EQ(table.at(static_cast<HttpApiCommon::EHttpApiOP>(0x80210)), "/monitor/health/setRcvTemperatureInfo");
    EXPECT_EQ(paths.count("/monitor/health/setSenderMail"), 0U);
}

TEST_F(MonitorHttpApiTest, DeviceGroupBindsFourReadingsAndFourChecks)
{
    std::set<std::string> gets;
    for (const auto& [path, handler] : getRoutes) {
        gets.insert(path);
    }
    // The GET side is compared as a whole, so an extra reading route fails too. The POST map also
    // holds routes of other groups, so there the checks are only looked up one by one.
    EXPECT_EQ(gets, (std::set<std::string>{"/monitor/device/cpu", "/monitor/device/disk", "/monitor/device/memory",
                                           "/monitor/device/temperature"}));
    for (const char* check : {"/monitor/check/device/memory", "/monitor/check/device/disk", "/monitor/check/device/cpu",
                              "/monitor/check/device/temperature"}) {
        EXPECT_EQ(postRoutes.count(check), 1U) << check;
        EXPECT_EQ(getRoutes.count(check), 0U) << check;
    }
    EXPECT_EQ(postRoutes.count("/monitor/device/cpu"), 0U);
}

TEST_F(MonitorHttpApiTest, ReadingsBeforeAndAfterTheFirstSample)
{
    // Before anything is stored the readings still answer with success, giving zeros and an empty
    // disk list instead of an error.
    expectJson(get("/monitor/device/temperature"), R"({"ret":0,"message":"success","data":{"temperature":0}})");
    expectJson(get("/monitor/device/cpu"), R"({"ret":0,"message":"success","data":{"cpuRate":0.0}})");
    expectJson(get("/monitor/device/disk"), R"({"ret":0,"message":"success","data":[]})");
    expectJson(get("/monitor/device/memory"),
               R"({"ret":0,"message":"success","data":{"memoryTotal":0,"memoryAvailable":0}})");

    storeSample();
    expectJson(get("/monitor/device/temperature"), R"({"ret":0,"message":"success","data":{"temperature":-250}})");
    expectJson(get("/monitor/device/cpu"), R"({"ret":0,"message":"success","data":{"cpuRate":7.099999904632568}})");
    expectJson(
        get("/monitor/device/disk"),
        R"({"ret":0,"message":"success","data":[{"path":"/","capacity":512},{"path":"/data","capacity":2048}]})");
    expectJson(get("/monitor/device/memory"),
               R"({"ret":0,"message":"success","data":{"memoryTotal":2000000,"memoryAvailable":500000}})");
}

TEST_F(MonitorHttpApiTest, CheckRoutesPublishTheirPipelineWithTheBodyAsCondition)
{
    PipelineListener listener;
    struct Case {
        const char* path;
        int32_t pipeline;
        const char* body;
        bool check;
    };
    // Only the JSON value true switches a pipeline on. The number 1 and the string "true" are
    // accepted with 200 but published as off. The disk body has blanks around it to show that the
    // condition is the body as sent, not a reprinted form of it.
    const std::vector<Case> cases = {
        {"/monitor/check/device/cpu", 0x160002, R"({"isCheck":true,"threshold":80,"warningInterval":60})", true},
        {"/monitor/check/device/temperature", 0x160001, R"({"isCheck":false})", false},
        {"/monitor/check/device/memory", 0x160003, R"({"isCheck":1,"threshold":80,"warningInterval":60})", false},
        {"/monitor/check/device/disk", 0x160004, R"( {"isCheck":"true"} )", false},
    };
    for (const Case& c : cases) {
        // The reply to a check has no "data" member, unlike the readings.
        expectJson(post(c.path, c.body), R"({"ret":0,"message":"success"})");
    }
    // Delivery may lag behind the posts, so the test waits for all four. The loop below compares
    // by index, which also pins that settings arrive in the order they were posted.
    const auto received = listener.waitFor(cases.size());
    ASSERT_EQ(received.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(received[i].checkFlag, cases[i].check) << cases[i].path;
        EXPECT_EQ(received[i].type, (MonitorMessage::PipelineType{0x150010, cases[i].pipeline})) << cases[i].path;
        EXPECT_EQ(received[i].condition, cases[i].body) << cases[i].path;
    }
}

// Bodies that are not a JSON object with "isCheck", and a pipeline switched on without its
// threshold or warning interval, are refused with 405, no body and nothing published.
TEST_F(MonitorHttpApiTest, UnusableCheckBodiesAreRefused)
{
    PipelineListener listener;
    // The first five are not JSON objects, the sixth lacks "isCheck", and the last three switch on
    // without one or both of the required figures. Switching off needs neither, as the post after
    // the loop shows.
    for (const char* body : {"[1,2]", "42", "null", "not json", "", R"({"threshold":80})", R"({"isCheck":true})",
                             R"({"isCheck":true,"threshold":80})", R"({"isCheck":true,"warningInterval":60})"}) {
        const httplib::Response response = post("/monitor/check/device/cpu", body);
        EXPECT_EQ(response.status, 405) << body;
        EXPECT_TRUE(response.body.empty()) << body;
    }
    // A setting published after them arrives alone.
    post("/monitor/check/device/cpu", R"({"isCheck":false})");
    // Asking for two when one is expected uses up the whole 500 ms, which gives a setting wrongly
    // published by a refused body time to show up. Asking for one could return before it came.
    const auto received = listener.waitFor(2, 500ms);
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].condition, R"({"isCheck":false})");
}

// A client's JSON nested past 32 arrays or objects is refused on every POST route before anything
// walks it (200,000 levels once overflowed the stack of a request thread); 32 levels still pass.
TEST_F(MonitorHttpApiTest, DeeplyNestedBodiesAreRefusedOnEveryPostRoute)
{
    PipelineListener listener;
    // Neither text is ever closed. The well-formed bodies from nested() further down are what tell
    // the depth limit apart from a plain syntax error.
    const std::string arrays(200000, '[');
    std::string objects;
    for (int i = 0; i < 100000; ++i) {
        objects += R"({"a":)";
    }
    // The loop over postRoutes would pass without a word if a group of routes were not bound, so
    // one route of each of three groups is required first.
    for (const char* group : {"/monitor/receiver/infos", "/monitor/check/device/cpu", "/monitor/health/setSettings"}) {
        ASSERT_EQ(postRoutes.count(group), 1U) << group;
    }
    for (const auto& [path, handler] : postRoutes) {
        for (const std::string& body : {arrays, objects}) {
            const httplib::Response response = post(path, body);
            EXPECT_EQ(response.status, 405) << path;
            EXPECT_TRUE(response.body.empty()) << path;
        }
    }
    // The threshold and the interval are both present, so the refusal can only come from the value
    // of "x". This calls the filter's own check, without going through a route.
    EXPECT_FALSE(DataFilterBase::conditionUsable(R"({"threshold":1,"warningInterval":1,"x":)" + arrays));

    // The outer object is itself one level, so levels - 1 arrays go inside it: nested(3) is
    // {"isCheck":false,"x":[[]]}. The argument must be at least 2, or "x" would have no value.
    auto nested = [](int levels) {
        return R"({"isCheck":false,"x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    EXPECT_EQ(post("/monitor/check/device/cpu", nested(33)).status, 405);
    EXPECT_EQ(post("/monitor/check/device/cpu", nested(32)).status, 200);
    // The list holds everything published since the start of the test, so a single entry equal to
    // nested(32) shows that no refused body reached the topic before it.
    const auto received = listener.waitFor(1);
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].condition, nested(32));
}

TEST_F(MonitorHttpApiTest, RoutesServedThroughTheHttpServer)
{
    storeSample();
    // The server is a local and the manager a fixture member, so the server goes first and its
    // routes do not outlive the manager they were registered from.
    CommManager comm;
    registerMonitorHttpRoutes(*monitor, comm);
    // Port 0 lets the system choose a free port, so parallel test runs do not collide. The chosen
    // one is read back through httpPort().
    comm.startHttpServer(0);
    ASSERT_NE(comm.httpPort(), 0U);
    httplib::Client client("127.0.0.1", static_cast<int>(comm.httpPort()));
    client.set_read_timeout(5);

    // The query string takes no part in finding the route.
    const auto temperature = client.Get("/monitor/device/temperature?x=1");
    // A client result is empty when the connection failed, so it is tested before it is
    // dereferenced.
    ASSERT_TRUE(temperature);
    EXPECT_EQ(temperature->status, 200);
    EXPECT_EQ(temperature->body, R"({"ret":0,"message":"success","data":{"temperature":-250}})");
    EXPECT_EQ(temperature->get_header_value("Access-Control-Allow-Origin"), "*");

    const auto check = client.Post("/monitor/check/device/cpu", R"({"isCheck":false})", "application/json");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->status, 200);
    // "[]" is valid JSON but not an object, so the 405 comes from the handler's check of the body.
    const auto refused = client.Post("/monitor/check/device/cpu", "[]", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 405);
    const auto getOfPost = client.Get("/monitor/check/device/cpu");
    ASSERT_TRUE(getOfPost);
    // A wrong method gives 404, as for an unknown path, which leaves 405 to mean a refused body.
    EXPECT_EQ(getOfPost->status, 404);
    comm.stopHttpServer();
}
