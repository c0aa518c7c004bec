// The device's own diagnostics in the whole program: the kernel-log capture switched by the debug
// setting "dmessage_enable" through /setParam, and answer 0x0089 pushed when a /proc fixture moves
// beyond its margin.
#include "support/LittleEndianBytes.h"
#include "support/PushFrames.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lebytes::le;

namespace {

// A file that cannot be opened gives an empty string, so a test can poll the capture file before
// it exists.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Tests the condition before the clock, so it runs at least once and once more after the sleep
// that crosses the deadline. The deadline does not interrupt a condition that is still running.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout = 20s)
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

}  // namespace

TEST(DeviceDiagnostics, DmessageSettingSwitchesTheKernelLogCapture)
{
    TempRoot tools;
    fs::create_directories(tools.path() / "bin");
    const fs::path dmesg = tools.path() / "bin" / "dmesg";
    // Prints its first argument, then exec turns the shell into the sleep, so the process stays
    // alive under the same pid. The temporary stream closes at the end of this statement, so the
    // script is complete before it can be run.
    std::ofstream(dmesg) << "#!/bin/sh\necho \"kernel says $1\"\nexec sleep 60\n";
    fs::permissions(dmesg, fs::perms::owner_all);
    // The test's directory comes first so that its dmesg is found before a real one; the old PATH
    // stays behind it because the script needs sleep.
    ScopedEnv path{"PATH", (tools.path() / "bin").string() + ":" + std::getenv("PATH")};
    const uint16_t httpPort = ServiceProcess::freePort();
    ScopedEnv http{"VORA_HTTP_PORT", std::to_string(httpPort)};

    ServiceProcess service;
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    const fs::path file = service.rootPath("/data/local/videoProcessor/dmessage.txt");

    httplib::Client client("127.0.0.1", httpPort);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    // Any HTTP response ends the wait, whatever its status; only a failed request is tried again.
    ASSERT_TRUE(waitFor([&] { return static_cast<bool>(client.Get("/getParam?spdlog_level=1")); })) << service.output();
    const auto on = client.Post("/setParam", "dmessage_enable=true", "application/x-www-form-urlencoded");
    ASSERT_TRUE(on);
    EXPECT_EQ(on->status, 200);
    EXPECT_TRUE(waitFor([&] { return readFile(file) == "kernel says -w\n"; })) << service.output();

    // Off: the capture ends; on again: appended to what is there.
    ASSERT_TRUE(client.Post("/setParam", "dmessage_enable=false", "application/x-www-form-urlencoded"));
    // A fixed pause, because the end of a capture adds nothing to the file that could be polled.
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(client.Post("/setParam", "dmessage_enable=true", "application/x-www-form-urlencoded"));
    // A second capture that truncated the file would leave one line, not two.
    EXPECT_TRUE(waitFor([&] { return readFile(file) == "kernel says -w\nkernel says -w\n"; })) << service.output();
    EXPECT_EQ(service.stop(), 0) << service.output();
}

TEST(DeviceDiagnostics, ProcChangeBeyondItsMarginPushesTheMonitoringAnswer)
{
    // Kernel files of the test's own: a quiet CPU and 2 GiB of memory.
    TempRoot sys;
    fs::create_directories(sys.path() / "dev");
    fs::create_directory_symlink("/dev/pts", sys.path() / "dev" / "pts");
    fs::create_directory_symlink("/sys", sys.path() / "sys");
    fs::create_directories(sys.path() / "proc");
    // Never rewritten, so the CPU counters stand still and only the memory figures move.
    std::ofstream(sys.path() / "proc" / "stat") << "cpu  100 0 0 900 0 0 0 0 0 0\n";
    // Rewrites the whole file; the available memory stays at 1 GiB, so only the total differs
    // between calls.
    const auto memory = [&](unsigned totalKb) {
        std::ofstream(sys.path() / "proc" / "meminfo", std::ios::trunc)
            << "MemTotal: " << totalKb << " kB\nMemAvailable: 1048576 kB\n";
    };
    memory(2097152);
    ScopedEnv sysRoot{"VORA_SYS_ROOT", sys.path().string()};

    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    HostConnection subscriber(port);
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01)) << service.output();

    // The memory total of the pushes (bytes 70-71: hundredths of a GiB) follows the fixture.
    auto memoryTotalPushed = [&](unsigned expected) {
        for (int batch = 0; batch < 20; ++batch) {
            const auto answer = pushframes::pushed(subscriber, 0x0089);
            if (!answer) {
                return false;
            }
            if (answer->size() > 71 && le(*answer, 70, 2) == expected) {
                return true;
            }
        }
        return false;
    };
    // 2097152 kB / 1048576 = 2 GiB, pushed as 200.
    EXPECT_TRUE(memoryTotalPushed(200)) << service.output();
    memory(4194304);
    // 4194304 kB is 4 GiB, pushed as 400.
    EXPECT_TRUE(memoryTotalPushed(400)) << service.output();
    EXPECT_EQ(service.stop(), 0) << service.output();
}
