/*
 * Serves the board's latest readings and switches its alarm pipelines over HTTP. The constructor
 * ties each route to a thin handler. The GET handlers end in answerReading(), which copies the
 * stored record and wraps part of it in the common envelope; the POST handlers end in
 * checkPipeline(), which checks the body and publishes a settings message. The class keeps no
 * readings or switch states of its own.
 */
#include "module/deviceMonitor/monitoring/HttpApiDevice.h"

#include "module/deviceMonitor/MonitorManager.h"
#include "module/deviceMonitor/monitoring/DeviceDataStorage.h"
#include "module/deviceMonitor/monitoring/HttpApiCommon.h"
#include "module/deviceMonitor/monitoring/MonitorDataStorageManager.h"
#include "module/deviceMonitor/monitoring/MonitorTopics.h"
#include "runtime/message/SelfMessager.h"

#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {
constexpr int32_t kDevicePipeline = 0x150010;
constexpr int32_t kTemperaturePipeline = 0x160001;
constexpr int32_t kCpuPipeline = 0x160002;
constexpr int32_t kMemoryPipeline = 0x160003;
constexpr int32_t kDiskPipeline = 0x160004;

// Built with the length, so the text does not depend on a terminating NUL.
std::string writeCompact(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Members are written in the order they are added, so "data", added later by the caller, comes
// last. The literals are referenced and not copied, which holds because they live as long as the
// program.
rapidjson::Document retEnvelope()
{
    rapidjson::Document envelope(rapidjson::kObjectType);
    envelope.AddMember("ret", 0, envelope.GetAllocator());
    envelope.AddMember("message", "success", envelope.GetAllocator());
    return envelope;
}
}  // namespace

HttpApiDevice::HttpApiDevice(MonitorManager* manager) : IHttpApiBase(manager)
{
    using namespace HttpApiCommon;
    // Turns a member function into a plain handler. The handler keeps a bare this, so it may be
    // called only while this object lives.
    auto bind = [this](void (HttpApiDevice::*member)(const httplib::Request&, httplib::Response&)) {
        return [this, member](const httplib::Request& request, httplib::Response& response) {
            (this->*member)(request, response);
        };
    };
    bindRoute(DeviceTemperature, Method::Get, bind(&HttpApiDevice::HttpGetTempInfo));
    bindRoute(DeviceDisk, Method::Get, bind(&HttpApiDevice::HttpGetDiskInfo));
    bindRoute(DeviceCpu, Method::Get, bind(&HttpApiDevice::HttpGetCpuInfo));
    bindRoute(DeviceMemory, Method::Get, bind(&HttpApiDevice::HttpGetMemoryInfo));
    bindRoute(CheckDeviceMemory, Method::Post, bind(&HttpApiDevice::HttpCheckMemoryInfo));
    bindRoute(CheckDeviceDisk, Method::Post, bind(&HttpApiDevice::HttpCheckDiskInfo));
    bindRoute(CheckDeviceCpu, Method::Post, bind(&HttpApiDevice::HttpCheckCpuInfo));
    bindRoute(CheckDeviceTemperature, Method::Post, bind(&HttpApiDevice::HttpCheckTempInfo));
}

// A RapidJSON value must live in the allocator of the document that holds it, so the data is
// copied deep into the envelope's allocator before it is added. The copy also frees the answer
// from the lifetime of the caller's document.
std::string HttpApiDevice::getCommonResponse(rapidjson::Document& document)
{
    rapidjson::Document envelope = retEnvelope();
    rapidjson::Value data;
    data.CopyFrom(document, envelope.GetAllocator());
    document.SetNull();
    envelope.AddMember("data", data, envelope.GetAllocator());
    return writeCompact(envelope);
}

std::string HttpApiDevice::getCommonResponse()
{
    return writeCompact(retEnvelope());
}

void HttpApiDevice::HttpGetTempInfo(const httplib::Request&, httplib::Response& response)
{
    answerReading(Reading::Temperature, response);
}

void HttpApiDevice::HttpGetDiskInfo(const httplib::Request&, httplib::Response& response)
{
    answerReading(Reading::Disk, response);
}

void HttpApiDevice::HttpGetCpuInfo(const httplib::Request&, httplib::Response& response)
{
    answerReading(Reading::Cpu, response);
}

void HttpApiDevice::HttpGetMemoryInfo(const httplib::Request&, httplib::Response& response)
{
    answerReading(Reading::Memory, response);
}

void HttpApiDevice::HttpCheckMemoryInfo(const httplib::Request& request, httplib::Response& response)
{
    checkPipeline(kMemoryPipeline, request, response);
}

void HttpApiDevice::HttpCheckDiskInfo(const httplib::Request& request, httplib::Response& response)
{
    checkPipeline(kDiskPipeline, request, response);
}

void HttpApiDevice::HttpCheckCpuInfo(const httplib::Request& request, httplib::Response& response)
{
    checkPipeline(kCpuPipeline, request, response);
}

void HttpApiDevice::HttpCheckTempInfo(const httplib::Request& request, httplib::Response& response)
{
    checkPipeline(kTemperaturePipeline, request, response);
}

// The four readings share one path: find the storage, copy the record, build the data for the
// requested part, then wrap it. Before the first capture the figures are 0 and the disk list is
// empty.
void HttpApiDevice::answerReading(Reading reading, httplib::Response& response)
{
    MonitorDataStorageManager* storageManager =
        m_monitorManager != nullptr ? m_monitorManager->getMonitorDataStorageManager() : nullptr;
    DeviceDataStorage* storage = storageManager != nullptr ? storageManager->getDeviceDataStorageObj() : nullptr;
    // With no storage the answer is still status 200, but its body is not the JSON envelope.
    if (storage == nullptr) {
        HttpApiCommon::answerJson(response, "");
        return;
    }
    MonitorModel::__DeviceMonitorData record;
    // Copied out first, so the storage's lock is not held while the JSON is built.
    storage->getStorageData(record);

    rapidjson::Document result;
    auto& allocator = result.GetAllocator();
    switch (reading) {
        case Reading::Temperature:
            result.SetObject();
            result.AddMember("temperature", record.temperature, allocator);
            break;
        case Reading::Memory:
            // Both figures are in KiB, as read from /proc/meminfo; the client gets no percentage
            // here.
            result.SetObject();
            result.AddMember("memoryTotal", record.memoryTotal, allocator);
            result.AddMember("memoryAvailable", record.memoryAvailable, allocator);
            break;
        case Reading::Cpu:
            result.SetObject();
            result.AddMember("cpuRate", static_cast<double>(record.cpuUsage), allocator);
            break;
        case Reading::Disk:
            result.SetArray();
            // The list comes from the capacities, in MiB, and not from the usage: a file system of
            // 8 GiB appears as {"path":"/","capacity":8192}. The path is copied into the
            // allocator, so the entry does not point into the record.
            for (const auto& [path, capacity] : record.diskCapacity) {
                rapidjson::Value entry(rapidjson::kObjectType);
                entry.AddMember("path", rapidjson::Value(path.c_str(), allocator), allocator);
                entry.AddMember("capacity", capacity, allocator);
                result.PushBack(entry, allocator);
            }
            break;
    }
    HttpApiCommon::answerJson(response, getCommonResponse(result));
}

// Nothing is published until all checks have passed, so a refused request leaves no trace in the
// pipelines.
void HttpApiDevice::checkPipeline(int32_t pipeline, const httplib::Request& request, httplib::Response& response)
{
    rapidjson::Document body;
    // The order of the tests matters: HasMember() may be called only on an object, and the body is
    // an object only after a successful parse and IsObject().
    if (!HttpApiCommon::parseClientJson(request.body, body) || !body.IsObject() || !body.HasMember("isCheck")) {
        HttpApiCommon::refuse(response);
        return;
    }
    // Only the JSON value true switches on. Something like 1 or "true" counts as off, and
    // switching off needs neither of the two fields tested below.
    const bool check = body["isCheck"].IsTrue();
    // A pipeline switched on without its threshold or warning interval would run on a condition its filter
    // cannot read: such a request is refused and the pipeline left as it is.
    if (check && (!body.HasMember("threshold") || !body.HasMember("warningInterval"))) {
        HttpApiCommon::refuse(response);
        return;
    }
    MonitorMessage::tagMonitorPipelineSettings settings;
    settings.checkFlag = check;
    // The pair names the device group first and the single alarm pipeline second.
    settings.type = {kDevicePipeline, pipeline};
    // The condition is the client's text as received, isCheck included, and not a rewritten form
    // of the parsed document.
    settings.condition = request.body;
    SelfMessager::publish(MonitorMessage::getMonitorMap().at(MonitorMessage::MonitorOP_Pipeline), settings);
    // This success means that the request was accepted and published; it carries no result from
    // the pipeline.
    HttpApiCommon::answerJson(response, getCommonResponse());
}
