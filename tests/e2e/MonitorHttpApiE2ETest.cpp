// The monitor API in the whole program: with VORA_MONITOR=1 the device capture reads its fixtures
// (under VORA_SYS_ROOT) every 10 s and the device routes are served beside the debug settings
// routes; unset, no monitor route exists, while CORS and the pre-flight answer hold on every path.
#include "support/ScopedEnv.h"
#include "support/ScopedSysRoot.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Replaced whole, so that the capture never reads half a file.
void writeFixture(const fs::path& sysRoot, const std::string& relative, const std::string& text)
{
    const fs::path file = sysRoot / relative;
    fs::create_directories(file.parent_path());
    // The new text goes to a file beside the target, so the rename stays within one file system
    // and swaps the file in a single step.
    const fs::path next = file.string() + ".next";
    // The temporary stream is closed at the end of this statement, so the whole text is written
    // before the rename.
    std::ofstream(next) << text;
    fs::rename(next, file);
}

// Tests the condition at least once, and once more after the sleep that crosses the deadline. A
// condition that blocks, such as an HTTP request, can run past the timeout. The default leaves
// room for two capture cycles of 10 s.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = sanitizer::stretched(std::chrono::milliseconds(25s)))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Gives null for no answer, a status other than 200, bad JSON or a refused result, so a waitFor
// condition can compare with the expected value and simply try again.
json data(httplib::Client& client, const std::string& path)
{
    const auto result = client.Get(path);
    if (!result || result->status != 200) {
        return nullptr;
    }
    // With exceptions off, text that is not JSON gives a discarded value, which is_object() below
    // turns down.
    const json body = json::parse(result->body, nullptr, false);
    if (!body.is_object() || body.value("ret", -1) != 0 || body.value("message", "") != "success") {
        return nullptr;
    }
    return body["data"];
}

// The ASSERT leaves only this helper, not the calling test, so callers assert the result
// themselves before they read from it.
void expectCors(const httplib::Result& result)
{
    ASSERT_TRUE(result);
    EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(result->get_header_value("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
    EXPECT_EQ(result->get_header_value("Access-Control-Allow-Headers"), "*");
}

}  // namespace

TEST(MonitorHttpApiE2E, DeviceRoutesFollowTheCaptureWhenMonitoringIsSwitchedOn)
{
    ScopedSysRoot sys;
    const std::string thermal = "sys/devices/virtual/thermal/thermal_zone0/temp";
    writeFixture(sys.path(), thermal, "45678\n");
    writeFixture(sys.path(), "proc/meminfo", "MemTotal: 2000000 kB\nMemAvailable: 500000 kB\n");
    // These counters never move during the test, so the CPU check below looks at the type of
    // cpuRate and not at its value.
    writeFixture(sys.path(), "proc/stat", "cpu  100 0 100 700 100 0 0\n");
    const uint16_t httpPort = ServiceProcess::freePort();
    // Both settings are made before the service starts and, being declared first, are undone only
    // after it is destroyed.
    ScopedEnv http{"VORA_HTTP_PORT", std::to_string(httpPort)};
    ScopedEnv monitoring{"VORA_MONITOR", "1"};

    ServiceProcess service;
    fs::create_directories(service.rootPath("/data"));
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    httplib::Client client("127.0.0.1", httpPort);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    // Any HTTP answer ends this wait, whatever its status: it shows that the server is up, not
    // that the setting was read.
    ASSERT_TRUE(waitFor([&] { return static_cast<bool>(client.Get("/getParam?spdlog_level=1")); })) << service.output();

    // The first answer is the empty record or the first sample; the first sample comes at once.
    const json first = data(client, "/monitor/device/temperature");
    // 45678 in the zone file is answered as 4567: divided by 10, the last digit dropped.
    EXPECT_TRUE(first == json({{"temperature", 0}}) || first == json({{"temperature", 4567}})) << first;
    EXPECT_TRUE(waitFor([&] {
        return data(client, "/monitor/device/temperature") == json({{"temperature", 4567}});
    })) << service.output();
    // Read without a wait: once the temperature has arrived, the memory figures must be there too.
    EXPECT_EQ(data(client, "/monitor/device/memory"), json({{"memoryTotal", 2000000}, {"memoryAvailable", 500000}}));
    const json cpu = data(client, "/monitor/device/cpu");
    ASSERT_TRUE(cpu.is_object()) << cpu;
    EXPECT_TRUE(cpu["cpuRate"].is_number_float()) << cpu;
    const json disks = data(client, "/monitor/device/disk");
    // The size is tested before the elements are indexed; a failed request gives null and stops
    // the test here.
    ASSERT_TRUE(disks.is_array() && disks.size() == 2) << disks;
    EXPECT_EQ(disks[0]["path"], "/");
    EXPECT_EQ(disks[1]["path"], "/data");
    EXPECT_GT(disks[1]["capacity"].get<int>(), 0);

    // The next cycle, about 10 s later, reads the changed zone.
    writeFixture(sys.path(), thermal, "50000\n");
    EXPECT_TRUE(waitFor([&] {
        return data(client, "/monitor/device/temperature") == json({{"temperature", 5000}});
    })) << service.output();

    const auto check = client.Post("/monitor/check/device/cpu",
                                   R"({"isCheck":true,"threshold":80,"warningInterval":60})", "application/json");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->status, 200);
    // Compared as text, so the order of the fields and the absence of spaces count too.
    EXPECT_EQ(check->body, R"({"ret":0,"message":"success"})");
    EXPECT_EQ(check->get_header_value("Content-Type"), "application/json;charset=UTF-8");
    // An object without threshold and interval, JSON that is no object, and text that is no JSON
    // are all refused alike.
    for (const char* refused : {R"({"isCheck":true})", "[]", "not json"}) {
        const auto answer = client.Post("/monitor/check/device/memory", refused, "application/json");
        ASSERT_TRUE(answer) << refused;
        EXPECT_EQ(answer->status, 405) << refused;
        EXPECT_TRUE(answer->body.empty()) << refused;
    }
    // The path accepted a POST above; a GET on it counts as an unknown route, yet carries the CORS
    // headers.
    const auto getOfPost = client.Get("/monitor/check/device/cpu");
    ASSERT_TRUE(getOfPost);
    EXPECT_EQ(getOfPost->status, 404);
    expectCors(getOfPost);

    EXPECT_EQ(service.stop(), 0) << service.output();
}

TEST(MonitorHttpApiE2E, WithoutTheSettingNoMonitorRouteIsServed)
{
    const uint16_t httpPort = ServiceProcess::freePort();
    ScopedEnv http{"VORA_HTTP_PORT", std::to_string(httpPort)};
    ScopedEnv monitoring{"VORA_MONITOR", std::nullopt};
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    httplib::Client client("127.0.0.1", httpPort);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    ASSERT_TRUE(waitFor([&] { return static_cast<bool>(client.Get("/getParam?spdlog_level=1")); })) << service.output();

    // The first test gets data from this same path, so the 404 comes from the missing setting.
    const auto missing = client.Get("/monitor/device/temperature");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    expectCors(missing);
    // No route has this path, so the pre-flight answer cannot depend on one; 86400 s lets a
    // browser keep it for a day.
    const auto options = client.Options("/monitor/anything");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->status, 204);
    EXPECT_EQ(options->get_header_value("Access-Control-Max-Age"), "86400");
    expectCors(options);
    EXPECT_EQ(service.stop(), 0) << service.output();
}
