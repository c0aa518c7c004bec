// Alarm settings in the whole program: with monitoring on, a CPU check posted with a threshold under
// the fixture's CPU usage raises one alarm event at the next pass, and one recovery event once the
// fixture's usage drops; the events reach the pushed device log with the console's log level raised
// to warnings, and nothing a client sent does.
#include "support/ScopedEnv.h"
#include "support/ScopedSysRoot.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Replaced whole, so that the capture never reads half a file.
void writeFixture(const fs::path& sysRoot, const std::string& relative, const std::string& text)
{
    const fs::path file = sysRoot / relative;
    fs::create_directories(file.parent_path());
    const fs::path next = file.string() + ".next";
    std::ofstream(next) << text;
    fs::rename(next, file);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The kernel's CPU counters, moving on every 100 ms with `busyPercent` of each tick busy, so that
// every capture period measures that share.
class CpuLoadFixture {
public:
    CpuLoadFixture(fs::path sysRoot, int busyPercent) : m_sysRoot(std::move(sysRoot)), m_busy(busyPercent)
    {
        tick();
        m_thread = std::thread([this] {
            while (!m_stop) {
                std::this_thread::sleep_for(100ms);
                tick();
            }
        });
    }
    ~CpuLoadFixture()
    {
        m_stop = true;
        m_thread.join();
    }
    void setBusy(int percent) { m_busy = percent; }

private:
    void tick()
    {
        m_user += m_busy.load();
        m_idle += 100 - m_busy.load();
        std::ostringstream text;
        text << "cpu  " << m_user << " 0 0 " << m_idle << " 0 0 0\n";
        writeFixture(m_sysRoot, "proc/stat", text.str());
    }

    fs::path m_sysRoot;
    std::atomic<int> m_busy;
    int64_t m_user = 0;
    int64_t m_idle = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A line of the pushed device log: its time stamp, then the device event text.
const std::regex kAlarmLine(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[Alarm\] CPU usage: [0-9.]+%\(High\))");
const std::regex kRecoveryLine(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[Recovery\] CPU usage: [0-9.]+%)");

int countLines(const std::string& pushLog, const std::regex& line)
{
    std::ifstream file(pushLog);
    int count = 0;
    for (std::string text; std::getline(file, text);) {
        if (std::regex_match(text, line)) {
            ++count;
        }
    }
    return count;
}

std::string fileText(const std::string& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(MonitorAlarmE2E, CpuCheckRaisesOneAlarmAndOneRecovery)
{
    ScopedSysRoot sys;
    writeFixture(sys.path(), "sys/devices/virtual/thermal/thermal_zone0/temp", "45678\n");
    writeFixture(sys.path(), "proc/meminfo", "MemTotal: 2000000 kB\nMemAvailable: 500000 kB\n");
    CpuLoadFixture cpu(sys.path(), 90);
    const uint16_t httpPort = ServiceProcess::freePort();
    ScopedEnv http{"VORA_HTTP_PORT", std::to_string(httpPort)};
    ScopedEnv monitoring{"VORA_MONITOR", "1"};

    ServiceProcess service;
    const std::string settings = service.rootPath("/data/local/videoProcessor/paramConfig.json");
    fs::create_directories(fs::path(settings).parent_path());
    std::ofstream(settings) << R"({"spdlog_level":"2"})";
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    httplib::Client client("127.0.0.1", httpPort);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    ASSERT_TRUE(
        waitFor([&] { return static_cast<bool>(client.Get("/getParam?spdlog_level=1")); }, sanitizer::stretched(25s)))
        << service.output();

    // Warnings and worse only, on the console and the program's logs.
    const auto level = client.Post("/setParam", "spdlog_level=3", "application/x-www-form-urlencoded");
    ASSERT_TRUE(level);
    ASSERT_EQ(level->status, 200);
    ASSERT_TRUE(service.waitForOutput("CLogLevelChangeCallBack : onFileChangedCallBack")) << service.output();

    const std::string pushLog = service.rootPath("/data/local/videoProcessor/logs/pushlog.log");
    // The filter logs the condition as it came; the marker of the device log's own records in it
    // must not make a line of the pushed log.
    const auto check = client.Post("/monitor/check/device/cpu",
                                   R"({"isCheck":true,"threshold":50,"warningInterval":300,"note":"AABB_MLOG_AABB"})",
                                   "application/json");
    ASSERT_TRUE(check);
    ASSERT_EQ(check->status, 200);

    // The first pass comes 10 s after monitoring was switched on; a late setting waits for the next.
    ASSERT_TRUE(waitFor([&] { return countLines(pushLog, kAlarmLine) >= 1; }, 35s)) << service.output();

    // Two capture periods and a pass at most until a sample measures the lower load.
    cpu.setBusy(10);
    ASSERT_TRUE(waitFor([&] { return countLines(pushLog, kRecoveryLine) >= 1; }, 45s)) << service.output();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(countLines(pushLog, kAlarmLine), 1) << "the interval of 300 s allows one alarm\n" << fileText(pushLog);
    EXPECT_EQ(countLines(pushLog, kRecoveryLine), 1) << fileText(pushLog);
    EXPECT_EQ(fileText(pushLog).find("note"), std::string::npos) << fileText(pushLog);
    EXPECT_EQ(service.stop(), 0) << service.output();
    // The events' lines at info level stayed off the console: the raised level was in force.
    EXPECT_EQ(service.output().find("CPU usage"), std::string::npos) << service.output();
}
