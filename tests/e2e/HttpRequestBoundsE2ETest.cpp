// One client's oversized request to the service's HTTP port, of every shape that could make the
// server hold its bytes (a request line or a header line without an end, many header lines, a body
// of each method by its length or chunked): each is refused with its status, the service's peak
// memory grows by less than the device's bound for one message, and the next request is answered.
// The debug settings and the monitor API share the server; each is driven on its own routes.
#include "support/Eventually.h"
#include "support/OversizedRequests.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <optional>
#include <string>

namespace httpboundse2e {

void expectEveryShapeRefused(const std::string& path, const std::string& normalPath, bool monitor)
{
    const uint16_t httpPort = ServiceProcess::freePort();
    ScopedEnv http{"VORA_HTTP_PORT", std::to_string(httpPort)};
    ScopedEnv monitoring{"VORA_MONITOR", monitor ? std::optional<std::string>("1") : std::nullopt};
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    httplib::Client client("127.0.0.1", httpPort);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    const auto answersNormally = [&] {
        const auto answer = client.Get(normalPath);
        return answer && answer->status == 200;
    };
    ASSERT_TRUE(eventually(answersNormally, std::chrono::seconds(20))) << service.output();

    for (const oversized::SShape& shape : oversized::shapes(path)) {
        SCOPED_TRACE(shape.name);
        const oversized::PeakGrowth growth(service.pid());
        ASSERT_TRUE(growth.started());
        EXPECT_EQ(oversized::send(httpPort, shape), shape.status);
        EXPECT_LT(growth.bytes(), oversized::kMemoryBound) << growth.bytes() / 1024 << " KiB";
        ::testing::Test::RecordProperty(shape.name, std::to_string(growth.bytes() / 1024) + " KiB");
        EXPECT_TRUE(answersNormally()) << service.output();
    }
    EXPECT_EQ(service.stop(), 0) << service.output();
}

}  // namespace httpboundse2e

TEST(HttpRequestBoundsE2E, SettingsServerRefusesEveryOversizedShape)
{
    httpboundse2e::expectEveryShapeRefused("/setParam", "/getParam?spdlog_level=1", false);
}

TEST(HttpRequestBoundsE2E, MonitorApiRefusesEveryOversizedShape)
{
    httpboundse2e::expectEveryShapeRefused("/monitor/health/setSettings", "/monitor/device/cpu", true);
}
