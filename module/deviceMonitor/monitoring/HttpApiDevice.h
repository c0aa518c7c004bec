#pragma once

#include "module/deviceMonitor/monitoring/IHttpApiBase.h"

#include <rapidjson/fwd.h>

#include <cstdint>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

// The main board's own health figures (four GET routes) and the switches of
// the device alarm pipelines (four POST routes).
class HttpApiDevice : public IHttpApiBase {
public:
    explicit HttpApiDevice(MonitorManager* manager);
    ~HttpApiDevice() override = default;

    void HttpGetTempInfo(const httplib::Request& request, httplib::Response& response);
    void HttpGetDiskInfo(const httplib::Request& request, httplib::Response& response);
    void HttpGetCpuInfo(const httplib::Request& request, httplib::Response& response);
    void HttpGetMemoryInfo(const httplib::Request& request, httplib::Response& response);
    void HttpCheckMemoryInfo(const httplib::Request& request, httplib::Response& response);
    void HttpCheckDiskInfo(const httplib::Request& request, httplib::Response& response);
    void HttpCheckCpuInfo(const httplib::Request& request, httplib::Response& response);
    void HttpCheckTempInfo(const httplib::Request& request, httplib::Response& response);

    // {"ret":0,"message":"success","data":<the document's root>}; the root is left null.
    static std::string getCommonResponse(rapidjson::Document& document);
    // {"ret":0,"message":"success"}
    static std::string getCommonResponse();

private:
    enum class Reading { Temperature, Disk, Cpu, Memory };
    void answerReading(Reading reading, httplib::Response& response);
    void checkPipeline(int32_t pipeline, const httplib::Request& request, httplib::Response& response);
};
