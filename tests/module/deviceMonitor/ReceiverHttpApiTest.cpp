// The receiving cards' routes: the full reply of one card block, the selections by detection
// mode and by interface, and the bodies refused with 405.
#include "module/deviceMonitor/MonitorManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataHandingManager.h"
#include "support/FakeKVODevice.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using MonitorModel::__RecvMonitorData;

namespace {

// Checks the two receiver routes without a network: card records are built in memory, handed to
// the manager's data handling object, and read back by calling the registered POST handlers
// directly. A test first fills the 4-byte and smaller values of a card block at fixed offsets,
// then stores the records, then posts a JSON body and compares the reply. Storing has to come
// before posting, since the handlers answer from what the manager holds at that moment. The
// fixture owns one manager per test, so no cards carry over from one test to the next.
template <class T>
void put(__RecvMonitorData& record, std::size_t offset, T value)
{
    FakeKVODevice::set(record.cardInfo.bytes, offset, value);
}

// The port mark holds the board in slot 0, the type in slot 1 and the interface in slot 3. The 77
// and 78 in the other two slots appear in no expected reply, so a handler that read the wrong slot
// would show up. The receiver index and the model live in the block itself, at offsets 12 and 16.
__RecvMonitorData card(int32_t board, int32_t type, int32_t interface, int32_t receiver, int32_t model = 0)
{
    __RecvMonitorData record;
    record.portMark = {board, type, 77, interface, 78};
    put(record, 12, receiver);
    put(record, 16, model);
    return record;
}

class ReceiverHttpApiTest : public ::testing::Test {
protected:
    void SetUp() override { monitor->getHttpApiPostInterfaces(postRoutes); }

    // Runs the handler in the calling thread. A fresh httplib response has no success status yet,
    // so a 200 seen by a test was set by the handler. An unregistered path makes at() throw, which
    // fails the test.
    httplib::Response post(const std::string& path, const std::string& body)
    {
        httplib::Request request;
        request.body = body;
        httplib::Response response;
        postRoutes.at(path)(request, response);
        return response;
    }
    void store(std::vector<__RecvMonitorData> records)
    {
        monitor->getMonitorDataHandingManager()->traferRecvData(std::move(records));
    }
    // (board id, interface id, receiver index) of each card an infos request answers.
    std::vector<std::tuple<int, int, int>> infos(const std::string& body)
    {
        // The status check does not stop the helper: after a refusal with an empty body, the parse
        // below throws.
        const httplib::Response response = post("/monitor/receiver/infos", body);
        EXPECT_EQ(response.status, 200) << body;
        std::vector<std::tuple<int, int, int>> cards;
        const nlohmann::json reply = nlohmann::json::parse(response.body);
        for (const auto& item : reply.at("data").at("rcvData")) {
            // The board type is left out of the tuple, so cards of boards that differ only in type
            // look equal here.
            cards.emplace_back(item.at("boardId"), item.at("interfaceId"), item.at("recvIndex"));
        }
        return cards;
    }

    // Declared before postRoutes because members are destroyed in reverse order: the handlers go
    // before the manager they came from.
    std::unique_ptr<MonitorManager, void (*)(MonitorManager*)> monitor{createMonitorManager(), deleteMonitorManager};
    MonitorHttpRouteMap postRoutes;
};

}  // namespace

TEST_F(ReceiverHttpApiTest, BothRoutesAnswerEmptyBeforeTheFirstCapture)
{
    MonitorHttpRouteMap getRoutes;
    monitor->getHttpApiGetInterfaces(getRoutes);
    EXPECT_EQ(getRoutes.count("/monitor/receiver/infos") + getRoutes.count("/monitor/receiver/model"), 0U);

    const httplib::Response infos = post("/monitor/receiver/infos", "{}");
    EXPECT_EQ(infos.status, 200);
    EXPECT_EQ(infos.get_header_value("Content-Type"), "application/json;charset=UTF-8");
    // The whole text is compared, so member order counts, and no cards must give an empty array,
    // not null. The two routes wrap their lists differently: code and data.rcvData here, ret and
    // recvData for the model route.
    EXPECT_EQ(infos.body, R"({"code":20000,"message":"success","data":{"rcvData":[]}})");
    const httplib::Response model = post("/monitor/receiver/model", "{}");
    EXPECT_EQ(model.status, 200);
    EXPECT_EQ(model.get_header_value("Content-Type"), "application/json;charset=UTF-8");
    EXPECT_EQ(model.body, R"({"ret":0,"message":"success","recvData":[]})");
}

// Every field of the block at its offset, the power bits of status byte 0x14, the widened
// single-precision numbers and the receiver index as an unsigned number.
TEST_F(ReceiverHttpApiTest, InfosReplyCarriesTheCardBlockFields)
{
    // The receiver index -1 must come out as 4294967295, and the model 0x1234 as 4660.
    __RecvMonitorData record = card(4106, -3, 2, -1, 0x1234);
    put(record, 28, int32_t{4});
    put(record, 32, int32_t{-7});
    put(record, 56, int32_t{10});
    put(record, 60, int32_t{-20});
    put(record, 64, int32_t{128});
    put(record, 68, int32_t{256});
    put(record, 92, 25.0F);
    put(record, 96, uint8_t{1});
    put(record, 97, uint8_t{0});
    // 40.7 has no exact float form; widened to double it prints as 40.70000076293945, while 25.0
    // stays exact.
    put(record, 100, 40.7F);
    // Above the signed 32-bit maximum: read as int32_t it would print as -294967296.
    put(record, 104, uint32_t{4000000000U});
    put(record, 112, 5.0F);
    put(record, 116, 3.3F);
    put(record, 120, -0.5F);
    put(record, 124, 0.0F);
    put(record, 128, uint8_t{2});
    put(record, 129, uint8_t{1});
    put(record, 130, uint8_t{0});
    put(record, 131, uint8_t{1});
    // Bits 2 and 4 are set; the reply shows bPower1Normal and bPower3Normal true and the other
    // three false.
    put(record, 136, uint8_t{0x14});
    put(record, 156, uint32_t{3000000000U});
    put(record, 160, uint32_t{17});
    // JSON has no NaN, so boardTemperature is expected as null.
    put(record, 168, std::numeric_limits<float>::quiet_NaN());
    // The largest 16-bit value; a signed read would give -1.
    put(record, 254, uint16_t{65535});
    put(record, 256, uint16_t{1200});
    put(record, 5884, uint8_t{0});
    put(record, 5885, uint8_t{9});
    store({record});

    const httplib::Response response = post("/monitor/receiver/infos", "{}");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(
        response.body,
        R"({"code":20000,"message":"success","data":{"rcvData":[{"boardId":4106,"boardType":-3,"interfaceId":2,)"
        R"("recvIndex":4294967295,"model":4660,"armMajorVersion":4,"armMinorVersion":-7,)"
        R"("controlArea":{"x":10,"y":-20,"width":128,"height":256},)"
        R"("monitor":{"voltage":5.0,"batteryVoltage":0.0,"externalVoltage1":3.299999952316284,"externalVoltage2":-0.5,)"
        R"("bPower1Normal":true,"bPower2Normal":false,"bPower3Normal":true,"bPower4Normal":false,"bPower5Normal":false,)"
        R"("boardTemperature":null,"isNoTemperatureSensor":1,"temperature":25.0,"isNoHumiditySensor":0,)"
        R"("humidity":40.70000076293945,"bSmokeDetected":true,"bBoxDoorOpen":false,"bCableOK":1,)"
        R"("bFan1On":true,"fan1Speed":65535,"bFan2On":false,"fan2Speed":1200,)"
        R"("networkPackets":3000000000,"errorPackets":17,"runTime":4000000000,)"
        R"("avatarDoorLockStatus":false,"qlDoorLockStatus":true}}]}})");
}

TEST_F(ReceiverHttpApiTest, InfosSelectByDetectionMode)
{
    // Board 1 of type 5 has interfaces 0 and 1; board 2 is of type 5 too, board 1 of type 6 is another board.
    store({card(1, 5, 0, 0), card(1, 5, 0, 1), card(1, 5, 0, 2), card(1, 5, 1, 0), card(2, 5, 0, 0), card(1, 6, 0, 0)});
    using K = std::tuple<int, int, int>;
    struct Case {
        const char* body;
        std::vector<K> expected;
    };
    // Mode 1 matches board and type, mode 2 adds the interface, and mode 3 takes a receiver range
    // with both ends included. Without a mode every card comes back in stored order, the last {1,
    // 0, 0} being the type 6 board. A missing interfaceId counts as 0. If the last boardId won in
    // the duplicate case, the three cards of board 1 on interface 0 would be returned instead. An
    // unknown mode selects nothing but still answers 200.
    const std::vector<Case> cases = {
        {"{}", {K{1, 0, 0}, K{1, 0, 1}, K{1, 0, 2}, K{1, 1, 0}, K{2, 0, 0}, K{1, 0, 0}}},
        {R"({"detectMode":1,"boardId":1,"boardType":5})", {K{1, 0, 0}, K{1, 0, 1}, K{1, 0, 2}, K{1, 1, 0}}},
        {R"({"detectMode":2,"boardId":1,"boardType":5,"interfaceId":1})", {K{1, 1, 0}}},
        {R"({"detectMode":3,"boardId":1,"boardType":5,"startRecvIndex":1,"endRecvIndex":2})", {K{1, 0, 1}, K{1, 0, 2}}},
        // The first member of a name counts.
        {R"({"detectMode":2,"boardId":2,"boardId":1,"boardType":5})", {K{2, 0, 0}}},
        {R"({"detectMode":4})", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(infos(c.body), c.expected) << c.body;
    }
}

TEST_F(ReceiverHttpApiTest, ModelQueryGivesOneInterfaceWithinTheRange)
{
    store({card(1, 5, 0, 0, 70), card(1, 5, 0, 1, 71), card(1, 5, 0, 2, 72), card(1, 5, 1, 1, 80)});
    struct Case {
        const char* body;
        const char* reply;
    };
    // The detectMode 9 has no effect on this route. A range end past the last card is harmless: 1
    // to 5 gives cards 1 and 2. Missing members count as 0, so the third body asks for receiver 0
    // of interface 0 alone. A start above the end is an empty result with status 200, not a
    // refusal.
    const std::vector<Case> cases = {
        {R"({"boardId":1,"boardType":5,"interfaceId":0,"startRecvIndex":1,"endRecvIndex":5,"detectMode":9})",
         R"({"ret":0,"message":"success","recvData":[{"recvIndex":1,"model":71},{"recvIndex":2,"model":72}]})"},
        {R"({"boardId":1,"boardType":5,"interfaceId":1,"startRecvIndex":0,"endRecvIndex":1})",
         R"({"ret":0,"message":"success","recvData":[{"recvIndex":1,"model":80}]})"},
        {R"({"boardId":1,"boardType":5})", R"({"ret":0,"message":"success","recvData":[{"recvIndex":0,"model":70}]})"},
        {R"({"boardId":1,"boardType":5,"startRecvIndex":2,"endRecvIndex":1})",
         R"({"ret":0,"message":"success","recvData":[]})"},
    };
    for (const Case& c : cases) {
        const httplib::Response response = post("/monitor/receiver/model", c.body);
        EXPECT_EQ(response.status, 200) << c.body;
        EXPECT_EQ(response.body, c.reply) << c.body;
    }
}

// Not JSON, text after the value, null, and bodies that are no object or whose members are not
// 32-bit integers: status 405, no body, for both routes.
TEST_F(ReceiverHttpApiTest, UnusableBodiesAreRefused)
{
    // With a card in the store, an empty body can't be put down to having nothing to report.
    store({card(1, 5, 0, 0)});
    for (const char* path : {"/monitor/receiver/infos", "/monitor/receiver/model"}) {
        // 4294967296 is 2^32, which would become 0 if cut to 32 bits. The infos route must refuse
        // it too, although without a detectMode it needs no range: members are checked even when
        // the selection doesn't use them.
        for (const char* body : {"not json", "", "{} {}", "{}x", "null", "[]", "42", R"({"boardId":"1"})",
                                 R"({"boardId":1.5})", R"({"endRecvIndex":4294967296})", R"({"boardId":null})"}) {
            const httplib::Response response = post(path, body);
            EXPECT_EQ(response.status, 405) << path << " " << body;
            EXPECT_TRUE(response.body.empty()) << path << " " << body;
            EXPECT_FALSE(response.has_header("Content-Type")) << path << " " << body;
        }
    }
}
