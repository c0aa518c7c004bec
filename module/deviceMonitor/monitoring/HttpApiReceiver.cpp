/*
 * Answers two POST queries about receiving cards with JSON built from the receiver store. Each
 * handler turns the body into a query through readQuery, refuses the request when that fails, and
 * otherwise lets the store fill a local vector, which is then streamed out through a rapidjson
 * writer. The store is looked up for each request; when there is none, the reply still reports
 * success, with an empty array.
 */
#include "module/deviceMonitor/monitoring/HttpApiReceiver.h"

#include "module/deviceMonitor/MonitorManager.h"
#include "module/deviceMonitor/monitoring/HttpApiCommon.h"
#include "module/deviceMonitor/monitoring/MonitorDataStorageManager.h"
#include "module/deviceMonitor/monitoring/RecvDataStorage.h"

#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

using Query = MonitorModel::__RecvQueryInfo;
using QueryMember = std::pair<const char*, int32_t Query::*>;

// The request's members as a query, a missing member counting as 0. Empty when the body is not
// a JSON object, or a member it names is not a 32-bit integer.
std::optional<Query> readQuery(const std::string& body, std::initializer_list<QueryMember> members)
{
    rapidjson::Document document;
    // FindMember may only be used on an object, so an array or a bare number such as 5 is turned
    // away here, before the loop.
    if (!HttpApiCommon::parseClientJson(body, document) || !document.IsObject()) {
        return std::nullopt;
    }
    Query query;
    // Each pair ties a JSON name to a member pointer of Query, so one loop serves both handlers:
    // with {"boardId", &Query::boardId} and the body {"boardId":3} it ends in query.boardId = 3.
    // Names in the body that are not in the list are ignored.
    for (const auto& [name, field] : members) {
        // FindMember gives the first member of that name.
        const auto member = document.FindMember(name);
        if (member == document.MemberEnd()) {
            continue;
        }
        // IsInt holds only for whole numbers in the int32_t range. 2147483648, "3" and null fail
        // it, and a single such member rejects the whole request instead of counting as missing.
        if (!member->value.IsInt()) {
            return std::nullopt;
        }
        query.*field = member->value.GetInt();
    }
    return query;
}

// Follows the chain from manager to storage manager to store and gives null as soon as one link is
// missing, so callers test the result before they query it.
RecvDataStorage* receiverStore(MonitorManager* monitor)
{
    MonitorDataStorageManager* storage = monitor != nullptr ? monitor->getMonitorDataStorageManager() : nullptr;
    return storage != nullptr ? storage->getRecvStorageObj() : nullptr;
}

// JSON has no NaN or infinity: a card reporting one is written null, not as a broken reply.
void number(Writer& writer, const char* key, float value)
{
    writer.Key(key);
    if (std::isfinite(value)) {
        // The float is widened to double and written with the digits of the double: 0.1f appears
        // as 0.10000000149011612, not as 0.1.
        writer.Double(static_cast<double>(value));
    } else {
        writer.Null();
    }
}

void boolean(Writer& writer, const char* key, bool value)
{
    writer.Key(key);
    writer.Bool(value);
}

// Keeps large counters positive: 4294967295 is written as it is, where a signed write would show
// -1.
void unsignedNumber(Writer& writer, const char* key, uint32_t value)
{
    writer.Key(key);
    writer.Uint(value);
}

void integer(Writer& writer, const char* key, int32_t value)
{
    writer.Key(key);
    writer.Int(value);
}

// Writes one card as an object with the nested objects controlArea and monitor. It writes no key
// for the card itself, so the writer must stand inside an array. Every StartObject needs its
// EndObject, or the rest of the reply ends up at the wrong depth.
void writeCard(Writer& writer, const MonitorModel::__RecvMonitorData& record)
{
    const SRcvCardInfo& card = record.cardInfo;
    writer.StartObject();
    // The board and interface ids come from the record around the card; everything after them is
    // read from the card.
    integer(writer, "boardId", record.boardId());
    integer(writer, "boardType", record.boardType());
    integer(writer, "interfaceId", record.interfaceId());
    unsignedNumber(writer, "recvIndex", static_cast<uint32_t>(card.receiverIndex()));
    integer(writer, "model", card.model());
    integer(writer, "armMajorVersion", card.armMajorVersion());
    integer(writer, "armMinorVersion", card.armMinorVersion());
    writer.Key("controlArea");
    writer.StartObject();
    integer(writer, "x", card.controlAreaX());
    integer(writer, "y", card.controlAreaY());
    integer(writer, "width", card.controlAreaWidth());
    integer(writer, "height", card.controlAreaHeight());
    writer.EndObject();
    writer.Key("monitor");
    writer.StartObject();
    number(writer, "voltage", card.voltage());
    number(writer, "batteryVoltage", card.batteryVoltage());
    number(writer, "externalVoltage1", card.externalVoltage1());
    number(writer, "externalVoltage2", card.externalVoltage2());
    // The power inputs are numbered from 1 to 5, not from 0, matching the key names.
    boolean(writer, "bPower1Normal", card.powerNormal(1));
    boolean(writer, "bPower2Normal", card.powerNormal(2));
    boolean(writer, "bPower3Normal", card.powerNormal(3));
    boolean(writer, "bPower4Normal", card.powerNormal(4));
    boolean(writer, "bPower5Normal", card.powerNormal(5));
    number(writer, "boardTemperature", card.boardTemperature());
    // This flag, isNoHumiditySensor and bCableOK go out as numbers, while the other flags are true
    // or false.
    integer(writer, "isNoTemperatureSensor", card.noTemperatureSensor());
    number(writer, "temperature", card.temperature());
    integer(writer, "isNoHumiditySensor", card.noHumiditySensor());
    number(writer, "humidity", card.humidity());
    boolean(writer, "bSmokeDetected", card.smokeDetected());
    boolean(writer, "bBoxDoorOpen", false);
    integer(writer, "bCableOK", card.cableOk());
    boolean(writer, "bFan1On", card.fan1On());
    unsignedNumber(writer, "fan1Speed", card.fan1Speed());
    boolean(writer, "bFan2On", card.fan2On());
    unsignedNumber(writer, "fan2Speed", card.fan2Speed());
    unsignedNumber(writer, "networkPackets", card.networkPackets());
    unsignedNumber(writer, "errorPackets", card.errorPackets());
    unsignedNumber(writer, "runTime", card.runTime());
    boolean(writer, "avatarDoorLockStatus", card.avatarDoorLockStatus());
    boolean(writer, "qlDoorLockStatus", card.qlDoorLockStatus());
    writer.EndObject();
    writer.EndObject();
}

}  // namespace

HttpApiReceiver::HttpApiReceiver(MonitorManager* manager) : IHttpApiBase(manager)
{
    using namespace HttpApiCommon;
    // The lambdas capture this, so the bound routes may be called only while this object lives.
    bindRoute(RecvModel, Method::Post, [this](const httplib::Request& request, httplib::Response& response) {
        HttpRecvicerModel(request, response);
    });
    bindRoute(RecvInfos, Method::Post, [this](const httplib::Request& request, httplib::Response& response) {
        HttpRecvicerInfo(request, response);
    });
}

void HttpApiReceiver::HttpRecvicerInfo(const httplib::Request& request, httplib::Response& response)
{
    // Every member is optional, so the body {} is accepted and queries with zeros.
    const auto query = readQuery(request.body, {{"detectMode", &Query::mode},
                                                {"boardId", &Query::boardId},
                                                {"boardType", &Query::boardType},
                                                {"interfaceId", &Query::interfaceId},
                                                {"startRecvIndex", &Query::firstReceiver},
                                                {"endRecvIndex", &Query::lastReceiver}});
    if (!query) {
        HttpApiCommon::refuse(response);
        return;
    }
    std::vector<MonitorModel::__RecvMonitorData> records;
    if (RecvDataStorage* store = receiverStore(m_monitorManager)) {
        // The store fills the local vector before any JSON is written; the writer then works on
        // that vector alone.
        store->getRecvInfoAll(*query, records);
    }
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    integer(writer, "code", 20000);
    writer.Key("message");
    writer.String("success");
    writer.Key("data");
    writer.StartObject();
    // The cards sit under data.rcvData beside a code of 20000. The model reply differs in both:
    // its array is recvData at the top level, and its status is ret with 0.
    writer.Key("rcvData");
    writer.StartArray();
    for (const auto& record : records) {
        writeCard(writer, record);
    }
    writer.EndArray();
    writer.EndObject();
    writer.EndObject();
    // The text is copied into a string of its own, because the buffer ends with this function.
    HttpApiCommon::answerJson(response, std::string(buffer.GetString(), buffer.GetSize()));
}

void HttpApiReceiver::HttpRecvicerModel(const httplib::Request& request, httplib::Response& response)
{
    // The model query looks at no detection mode: it stays 0.
    const auto query = readQuery(request.body, {{"boardId", &Query::boardId},
                                                {"boardType", &Query::boardType},
                                                {"interfaceId", &Query::interfaceId},
                                                {"startRecvIndex", &Query::firstReceiver},
                                                {"endRecvIndex", &Query::lastReceiver}});
    if (!query) {
        HttpApiCommon::refuse(response);
        return;
    }
    std::vector<MonitorModel::__RecvModel> models;
    if (RecvDataStorage* store = receiverStore(m_monitorManager)) {
        // Without a store this call is skipped and the reply carries "recvData":[], still with ret
        // 0.
        store->getRecvModel(*query, models);
    }
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    integer(writer, "ret", 0);
    writer.Key("message");
    writer.String("success");
    writer.Key("recvData");
    writer.StartArray();
    for (const auto& model : models) {
        writer.StartObject();
        // The index is written signed here, while writeCard casts it to unsigned for the same key.
        integer(writer, "recvIndex", model.receiverIndex);
        integer(writer, "model", model.model);
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    HttpApiCommon::answerJson(response, std::string(buffer.GetString(), buffer.GetSize()));
}
