// The device capture's readings from fixtures under VORA_SYS_ROOT and the file-system seam, and one
// capture cycle through the handling manager into the store.
#include "module/deviceMonitor/MonitorManager.h"
#include "module/deviceMonitor/monitoring/DeviceDataCaptureThread.h"
#include "module/deviceMonitor/monitoring/DeviceDataStorage.h"
#include "module/deviceMonitor/monitoring/MonitorDataCaptureManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataStorageManager.h"
#include "platform/file/CFileSystemStats.h"
#include "support/LogTap.h"
#include "support/ScopedSysRoot.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Checks the device readings one method at a time, then as a running cycle. Most tests write a
// fixture file below the scoped root, call a Get method of the fixture's thread object directly,
// and compare the returned value, the output arguments and the captured log. Disk figures come
// from a static record handed out by a fake query, so they must be set before the reading. The
// last test prepares all inputs first, switches the manager's own capture on, and polls the store
// until a record appears.
constexpr const char* kThermal = "sys/devices/virtual/thermal/thermal_zone0/temp";

class DeviceDataCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The query is set through a static function and so outlasts the fixture object; TearDown
        // puts it back with nullptr.
        CFileSystemStats::setQueryForTesting(&DeviceDataCaptureTest::fakeStats);
        // The static record survives from test to test; emptying it makes each test start with a
        // query that fails.
        s_stats = {};
    }
    void TearDown() override { CFileSystemStats::setQueryForTesting(nullptr); }

    // Opening the stream truncates, so a second write replaces the fixture. The temporary stream
    // is flushed and closed at the end of the statement, before the next reading opens the file.
    void write(const std::string& relative, const std::string& text)
    {
        const fs::path file = sys.path() / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // The pattern puts the level name before the message, which lets a test look for "warning ..."
    // or "error ..." and so check the severity along with the text.
    std::string logged() { return m_log.text("%l %v", spdlog::level::warn); }

    // The path is ignored: "/" and "/data" get the same figures. An empty record stands for a
    // failed query.
    static bool fakeStats(const std::string&, SFileSystemStats& stats)
    {
        if (!s_stats) {
            return false;
        }
        stats = *s_stats;
        return true;
    }

    // Members are built in this order and destroyed in reverse: the root exists before the monitor
    // and the thread, and the thread goes before the monitor whose manager pointer it was given.
    ScopedSysRoot sys;
    std::unique_ptr<MonitorManager, void (*)(MonitorManager*)> monitor{createMonitorManager(), deleteMonitorManager};
    DeviceDataCaptureThread thread{monitor->getMonitorDataCaptureManager()};
    // Static because fakeStats is passed as a plain function and has no fixture object to read
    // from.
    static inline std::optional<SFileSystemStats> s_stats;

private:
    LogTap::Capture m_log;
};

}  // namespace

TEST_F(DeviceDataCaptureTest, TemperatureFromTheThermalZone)
{
    LogTap::Capture lines;
    EXPECT_EQ(thread.GetRkChipTemperature(), 0);
    // A machine without the thermal zone: said once, at info level, no warning.
    EXPECT_EQ(lines.count(spdlog::level::info, "GetRkChipTemperature open file fail"), 1u) << logged();
    EXPECT_EQ(logged().find("GetRkChipTemperature open file fail"), std::string::npos) << logged();

    // An existing but empty file opens and then fails on reading, which gives 0 again, this time
    // with a warning.
    write(kThermal, "");
    EXPECT_EQ(thread.GetRkChipTemperature(), 0);
    EXPECT_NE(logged().find("warning GetRkChipTemperature read file fail"), std::string::npos) << logged();

    struct Case {
        const char* text;
        int expected;
    };
    // The last digit is dropped towards zero: 45678 gives 4567 and -1239 gives -123. An overlong
    // number is cut to its leading digits and still gives a value that fits an int.
    for (const Case& c : {Case{"45678\n", 4567}, Case{"  -1239\n", -123}, Case{"123456789012345", 123456789}}) {
        write(kThermal, c.text);
        EXPECT_EQ(thread.GetRkChipTemperature(), c.expected) << c.text;
    }
}

TEST_F(DeviceDataCaptureTest, MemoryUsageFromMeminfo)
{
    int total = -1;
    int available = -1;
    EXPECT_EQ(thread.GetMemoryUsage(total, available), 0.0F);
    EXPECT_EQ(total, -1) << "outputs untouched when the file is missing";
    EXPECT_NE(logged().find("error GetMemoryUsage failed"), std::string::npos) << logged();

    // (2000000 - 500000) / 2000000 is 75 %. MemFree must not be used here; it would give 95 %.
    write("proc/meminfo", "MemTotal:        2000000 kB\nMemFree:          100000 kB\nMemAvailable:     500000 kB\n");
    EXPECT_FLOAT_EQ(thread.GetMemoryUsage(total, available), 75.0F);
    EXPECT_EQ(total, 2000000);
    EXPECT_EQ(available, 500000);

    total = 0;
    available = 0;
    // Without MemTotal there is nothing to divide by, so the result is 0 and MemAvailable is not
    // handed out either.
    write("proc/meminfo", "MemFree:          100000 kB\nMemAvailable:     500000 kB\n");
    EXPECT_EQ(thread.GetMemoryUsage(total, available), 0.0F);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(available, 0);
}

TEST_F(DeviceDataCaptureTest, CpuUsageBetweenTwoReadings)
{
    EXPECT_EQ(thread.GetCpuUsage(), 0.0F) << "no /proc/stat";
    // The first seven columns add up to 1000, of which 700 idle and 100 iowait are not busy: 200 /
    // 1000 is 20 %.
    write("proc/stat", "cpu  100 0 100 700 100 0 0 55 0 0\ncpu0 1 2 3 4 5 6 7\n");
    EXPECT_FLOAT_EQ(thread.GetCpuUsage(), 20.0F) << "the first reading measures since boot";
    EXPECT_EQ(thread.GetCpuUsage(), 0.0F) << "unchanged totals";
    // 1000 ticks later, 250 of them idle or iowait; the steal column is not counted.
    write("proc/stat", "cpu  500 50 300 850 200 50 50 999 0 0\n");
    EXPECT_FLOAT_EQ(thread.GetCpuUsage(), 75.0F);
    write("proc/stat", "cpu0 1 2 3 4 5 6 7\n");
    EXPECT_EQ(thread.GetCpuUsage(), 0.0F) << "the first line must be the total";
    // Against the last good reading the total grew from 2000 to 2100 and idle plus iowait stayed
    // at 1050, hence 100 %.
    write("proc/stat", "cpu  600 50 300 850 200 50 50 999 0 0\n");
    EXPECT_FLOAT_EQ(thread.GetCpuUsage(), 100.0F) << "the failed reading kept the counters";
}

TEST_F(DeviceDataCaptureTest, DiskUsageFromFileSystemStatistics)
{
    int size = 7;
    // No record is set yet, so the query fails; unlike the memory outputs, the size is overwritten
    // with 0.
    EXPECT_EQ(thread.GetSingleDiskInfo("/data", size), 0.0);
    EXPECT_EQ(size, 0);
    EXPECT_NE(logged().find("error GetSingleDiskInfo get info failed"), std::string::npos) << logged();

    // 4 GiB in 4-KiB fragments, 1 GiB free counting the reserved blocks.
    SFileSystemStats stats;
    stats.blockSize = 65536;  // not the unit of the counts
    stats.fragmentSize = 4096;
    stats.blocks = 1048576;
    // Used is 1048576 - 262144 blocks, or 75 %. Counting from blocksAvailable, which is 0, would
    // give 100 %.
    stats.blocksFree = 262144;
    stats.blocksAvailable = 0;
    s_stats = stats;
    EXPECT_DOUBLE_EQ(thread.GetSingleDiskInfo("/data", size), 75.0);
    EXPECT_EQ(size, 4096);

    // With no block in use both the percentage and the size come out as 0.
    stats.blocksFree = stats.blocks;
    s_stats = stats;
    EXPECT_EQ(thread.GetSingleDiskInfo("/", size), 0.0);
    EXPECT_EQ(size, 0);
}

// One cycle fills the store at once; a stop during the 10-s wait ends the thread at once.
TEST_F(DeviceDataCaptureTest, CycleStoresTheRecordAndStopsDuringItsWait)
{
    write(kThermal, "45678\n");
    write("proc/meminfo", "MemTotal: 2000000 kB\nMemAvailable: 500000 kB\n");
    write("proc/stat", "cpu  100 0 100 700 100 0 0\n");
    SFileSystemStats stats;
    // 2048 blocks of 1 MiB with half of them free: 2048 MiB and 50 % for both paths.
    stats.fragmentSize = 1024 * 1024;
    stats.blocks = 2048;
    stats.blocksFree = 1024;
    s_stats = stats;

    MonitorDataCaptureManager& capture = *monitor->getMonitorDataCaptureManager();
    capture.enableCaptureDevice(true);
    // All fixtures have to be in place by now: a cycle that missed them would be followed by a
    // 10-s wait, longer than the 5-s deadline below.
    capture.monitorSwitch(true);
    DeviceDataStorage& store = *monitor->getMonitorDataStorageManager()->getDeviceDataStorageObj();
    MonitorModel::__DeviceMonitorData record;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // A non-zero temperature is the sign that a record has been stored; the other fields are then
    // checked in that same copy.
    while (record.temperature == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        store.getStorageData(record);
    }
    const auto stopStart = std::chrono::steady_clock::now();
    capture.monitorSwitch(false);
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, 1s);

    EXPECT_EQ(record.temperature, 4567);
    EXPECT_FLOAT_EQ(record.memoryUsage, 75.0F);
    EXPECT_EQ(record.memoryTotal, 2000000);
    EXPECT_EQ(record.memoryAvailable, 500000);
    EXPECT_FLOAT_EQ(record.cpuUsage, 20.0F);
    EXPECT_EQ(record.diskCapacity, (std::map<std::string, int32_t>{{"/", 2048}, {"/data", 2048}}));
    EXPECT_EQ(record.diskUsage, (std::map<std::string, double>{{"/", 50.0}, {"/data", 50.0}}));
}
