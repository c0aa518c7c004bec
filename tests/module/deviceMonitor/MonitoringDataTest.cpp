// The device's health sampler: each margin at its edge, the forced push after 15.001 s, fans of new
// supplies appended, the main board read from /proc and cpufreq fixtures and the file-system
// statistics, and the storage quotas that never wrap.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "module/powerModule/CPowerModuleBase.h"
#include "platform/file/CFileSystemStats.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/utils/CRkVendorStorage.h"
#include "support/CapturedPushes.h"
#include "support/LogTap.h"
#include "support/ScopedSysRoot.h"
#include "support/TempRoot.h"
#include "support/ThrottleClock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Supplies whose readings the test sets.
class FakePowerModule : public CPowerModuleBase {
public:
    explicit FakePowerModule(uint8_t bays) : CPowerModuleBase(EDeviceID::Moraine, "FakePowerModule")
    {
        // The number of bays decides how many supplies a sample reports, even for those that have
        // no entry in the maps below.
        setPowerBays(bays);
    }
    JDInfoMap getJDInfoMap() override { return {}; }
    bool refreshPowerStatus() override { return refreshes; }
    std::map<PowerID, bool> getPowerConnected() override { return connected; }
    std::map<PowerID, uint16_t> getPowerSupply() override { return supply; }
    std::map<PowerID, tagSDeviceFanData> getPowerFanSpeed() override { return fans; }
    std::map<PowerID, std::map<powerTemperaturePoint, float>> getPowerTemperature() override { return temps; }

    // Set to false to play a refresh that fails.
    bool refreshes = true;
    std::map<PowerID, bool> connected;
    std::map<PowerID, uint16_t> supply;
    std::map<PowerID, tagSDeviceFanData> fans;
    std::map<PowerID, std::map<powerTemperaturePoint, float>> temps;
};

// A manual steady clock.
struct ManualClock {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(1000s);
    CMonitoringData::Clock clock()
    {
        // The function reads this object on each call, so the clock has to outlive the sampler it
        // is given to. The tests keep it in the fixture and the sampler as a local.
        return [this] { return now; };
    }
};

class MonitoringDataTest : public ::testing::Test {
protected:
    // Pushes of answer 0x0089 since the last call; each one is then "built", as the upload thread
    // would, so the next samples compare with what it reported.
    int pushed(CMonitoringData& data)
    {
        int count = 0;
        for (const auto& call : pushes.names()) {
            EXPECT_EQ(call, std::vector<std::string>{"CDetect0089"});
            ++count;
        }
        pushes.clear();
        // The last report moves only when something was pushed. Margins are therefore measured
        // from the last reported values and not from the last sample, so small steps add up until
        // they cross one.
        if (count != 0) {
            data.UpdateLastState();
        }
        return count;
    }

    CapturedPushes pushes;
    ManualClock time;
};

// The main board's files under a root of the test's own.
class MainBoardFixture {
public:
    MainBoardFixture()
    {
        // All counters of the summary line start at zero, so the first cpu() call of a test gives
        // its load directly: 100 busy and 300 idle make 25 %.
        write("proc/stat", "cpu  0 0 0 0 0 0 0 0 0 0\ncpu0 1 1 1 1\n");
        write("proc/meminfo", "MemTotal:        2097152 kB\nMemFree: 1 kB\nMemAvailable:    1048576 kB\n");
        write("sys/devices/system/cpu/cpufreq/policy0/cpuinfo_cur_freq", "1800000\n");
        // The replacement is process-wide and answers only for paths under /data/, so one path is
        // monitored whatever disks the machine has. The destructor takes it out again.
        CFileSystemStats::setQueryForTesting([](const std::string& path, SFileSystemStats& stats) {
            if (path.find("/data/") == std::string::npos) {
                return false;
            }
            stats = s_stats;
            return s_statsReadable;
        });
    }
    ~MainBoardFixture() { CFileSystemStats::setQueryForTesting(nullptr); }

    // The busy (user, nice, system) and idle counters since start-up.
    void cpu(uint64_t user, uint64_t nice, uint64_t system, uint64_t idle, uint64_t steal = 0)
    {
        // A different line comes first, so the reader has to look for the "cpu" line. The three
        // zeros are iowait, irq and softirq, which stand between idle and steal in /proc/stat.
        write("proc/stat", "intr 5\ncpu  " + std::to_string(user) + " " + std::to_string(nice) + " " +
                               std::to_string(system) + " " + std::to_string(idle) + " 0 0 0 " + std::to_string(steal) +
                               "\n");
    }
    void write(const std::string& relative, const std::string& text)
    {
        const fs::path file = m_root.path() / relative;
        fs::create_directories(file.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before the sampler reads it.
        std::ofstream(file, std::ios::trunc) << text;
    }
    void remove(const std::string& relative) { fs::remove(m_root.path() / relative); }

    static inline SFileSystemStats s_stats{4096, 262144 * 4, 262144 * 2};  // 4 GiB, half free
    // Static like the figures above and so shared by all tests: a test that changes either puts it
    // back before it ends.
    static inline bool s_statsReadable = true;

private:
    ScopedSysRoot m_root;
};

}  // namespace

TEST_F(MonitoringDataTest, StartsWithTheFixedInitialState)
{
    // The power-on mode is read from the vendor store: a root of the test's own whose power item
    // holds 1 in its first byte, "not by plugging".
    TempRoot root(true);
    // The root has to exist before this write, so that it lands there and not in the machine's own
    // store.
    const uint8_t notByPlugging[2] = {1, 0};
    ASSERT_EQ(
        CRkVendorStorage::writeVendorStorage(EVendorType::PowerStateVendorItem, notByPlugging, sizeof notByPlugging),
        0);
    FakePowerModule power(0);
    CMonitoringData data(&power, time.clock());
    // The low eight bits hold 1 and the bits above them 3000, which makes 768001.
    EXPECT_EQ(data.GetDeviceTempState(), 1u | (3000u << 8));
    const tagSDeviceMainBoardState board = data.GetDeviceMainBoardState();
    // Usage is in hundredths of a percent and memory in hundredths of a GiB, so the sampler starts
    // from 10 % and 2 GiB before it has read anything.
    EXPECT_EQ(board.cpuUsage, 1000);
    EXPECT_EQ(board.memTotal, 200);
    ASSERT_EQ(board.storage.size(), 2u);
    EXPECT_EQ(data.GetDeviceFanState(), (std::vector<tagSDeviceFanData>{{0, 1000, 0, 2}, {0, 1000, 1, 2}}));
    EXPECT_TRUE(data.getSpecialFileMonitoringState().empty());
    EXPECT_FALSE(data.GetDevicePowerOnByPlugging());
    // The mode is asked of the power module on each call and not kept from construction. The 1
    // passed here means by plugging, the opposite of the 1 stored above.
    power.setDevicePowerOnMode(1);
    EXPECT_TRUE(data.GetDevicePowerOnByPlugging());
}

TEST_F(MonitoringDataTest, SupplyMarginsAtTheirEdges)
{
    FakePowerModule power(2);
    power.connected = {{0, true}, {1, true}};
    power.supply = {{0, 300}, {1, 0}};
    power.temps = {{0, {{1, 40.0F}}}};
    CMonitoringData data(&power, time.clock());

    // The first sample meets an empty last report.
    data.DetectDevicePowerState();
    EXPECT_EQ(pushed(data), 1);
    const auto state = data.GetDevicePowerState();
    ASSERT_EQ(state.size(), 2u);
    // The last field is the supply reading set above. Both supplies count as new against the empty
    // report, yet they go out in a single push.
    EXPECT_EQ(state.at(0), (tagSDevicePower{0, 1, 0, 1, 550, 300}));
    EXPECT_EQ(state.at(1), (tagSDevicePower{1, 0, 1, 1, 550, 0}));

    struct Step {
        const char* what;
        std::function<void()> change;
        int pushes;
    };
    // Each step is measured against the last push. 314 W is 14 off the reported 300 and stays
    // quiet, and 315 is 15 off and goes out. Supply 1 moves by only 1 W, but leaving zero is a
    // change of state and needs no margin. The temperature goes from 40.0 to 42.9 quietly and is
    // pushed at 43.0, 3 degrees from the report.
    const Step steps[] = {
        {"14 W more", [&] { power.supply[0] = 314; }, 0},
        {"15 W off the report", [&] { power.supply[0] = 315; }, 1},
        {"a supply stops supplying", [&] { power.supply[1] = 1; }, 1},
        {"recognition lost", [&] { power.connected[1] = false; }, 1},
        {"2.9 degrees warmer", [&] { power.temps[0][1] = 42.9F; }, 0},
        {"3 degrees warmer", [&] { power.temps[0][1] = 43.0F; }, 1},
        {"a new point is no change", [&] { power.temps[0][7] = 90.0F; }, 0},
        {"a refresh that fails skips the second",
         [&] {
             // 900 W is far beyond the margin from the reported 315, so only leaving out the whole
             // sample explains that nothing is pushed.
             power.refreshes = false;
             power.supply[0] = 900;
         },
         0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The eight steps take 8 s in all, which keeps the forced push after 15.001 s out of the
        // counts.
        time.now += 1s;
        data.DetectDevicePowerState();
        EXPECT_EQ(pushed(data), step.pushes);
    }
}

TEST_F(MonitoringDataTest, FanRecordsFollowTheSuppliesBeyondTheirMargin)
{
    FakePowerModule power(4);
    CMonitoringData data(&power, time.clock());
    data.DetectDevicePowerState();  // the empty report: all four supplies are new
    // The count is not checked, but the call is needed: it makes this sample the last report, so
    // later pushes come from the fans alone.
    pushed(data);

    // 1499 is 499 off the starting speed of 1000 and so within the margin of 500. The push comes
    // from the running flag going from 0 to 1.
    power.fans = {{0, {1, 1499, 0, 2}}};
    time.now += 1s;
    data.DetectDevicePowerState();
    EXPECT_EQ(pushed(data), 1) << "running flag changed";
    power.fans = {{0, {1, 1998, 0, 2}}};
    time.now += 1s;
    data.DetectDevicePowerState();
    EXPECT_EQ(pushed(data), 0);
    // A speed within the margin is not even recorded. 1998 is 499 above 1499 and is dropped, while
    // 1999 is 500 above and replaces it.
    EXPECT_EQ(data.GetDeviceFanState()[0].speed, 1499);
    power.fans = {{0, {1, 1999, 0, 2}}};
    time.now += 1s;
    data.DetectDevicePowerState();
    EXPECT_EQ(pushed(data), 1);
    EXPECT_EQ(data.GetDeviceFanState()[0].speed, 1999);

    // A fan of supply 3 is appended; records are never removed.
    power.fans = {{3, {1, 2000, 3, 2}}};
    time.now += 1s;
    data.DetectDevicePowerState();
    EXPECT_EQ(pushed(data), 1);
    EXPECT_EQ(data.GetDeviceFanState(),
              (std::vector<tagSDeviceFanData>{{1, 1999, 0, 2}, {0, 1000, 1, 2}, {1, 2000, 3, 2}}));
}

TEST_F(MonitoringDataTest, QuietDevicePushesOnceFifteenSecondsAndAMillisecondPassed)
{
    FakePowerModule power(0);
    CMonitoringData data(&power, time.clock());
    data.DetectDevicePowerState();
    EXPECT_EQ(pushed(data), 0) << "no supplies: no change";
    // The limit has to be exceeded, not just reached: 15000 ms stays quiet and one more
    // millisecond pushes.
    time.now += 15000ms;
    data.DetectDevicePowerState();
    EXPECT_EQ(pushed(data), 0);
    time.now += 1ms;
    data.DetectDevicePowerState();
    EXPECT_EQ(pushed(data), 1);
    // The forced change is the new start.
    time.now += 15000ms;
    data.DetectDevicePowerState();
    EXPECT_EQ(pushed(data), 0);
}

TEST_F(MonitoringDataTest, MainBoardFromProcCpufreqAndTheFileSystem)
{
    MainBoardFixture files;
    FakePowerModule power(0);
    CMonitoringData data(&power, time.clock());
    files.cpu(100, 0, 0, 300);
    data.DetectDeviceMainBoardState();
    EXPECT_EQ(pushed(data), 1);
    tagSDeviceMainBoardState board = data.GetDeviceMainBoardState();
    // 100 busy ticks of 400 are 25 %, 1800000 kHz are 1.80 GHz, and 1048576 kB used are 1 GiB,
    // each kept in hundredths.
    EXPECT_EQ(board.cpuUsage, 2500);
    EXPECT_EQ(board.cpuFreq, 180);
    EXPECT_EQ(board.memTotal, 200);
    EXPECT_EQ(board.memUsed, 100);
    // One monitored path: only its entry counts.
    EXPECT_EQ(board.storageCount, 1);
    ASSERT_EQ(board.storage.size(), 1u);
    // 200 and 400 are half of the 4 GiB and the whole of it, in hundredths of a GiB.
    EXPECT_EQ(board.storage[0], (tagSDeviceDirData{200, 400}));

    struct Step {
        const char* what;
        std::function<void()> change;
        int pushes;
    };
    // Each step adds 10000 ticks in all, so the usage is the busy ticks of the step.
    uint64_t busy = 100;
    uint64_t idle = 300;
    // The counters only ever grow, as in /proc/stat, and the sampler works on differences. With
    // 10000 ticks a step, load(3000) is a usage of 3000, or 30.00 %.
    auto load = [&](uint64_t busyTicks) {
        busy += busyTicks;
        idle += 10000 - busyTicks;
        files.cpu(busy, 0, 0, idle);
    };
    const std::string freq = "sys/devices/system/cpu/cpufreq/policy0/cpuinfo_cur_freq";
    const Step steps[] = {
        {"CPU 4.99 % off the report", [&] { load(2999); }, 0},
        {"CPU 5 % off the report", [&] { load(3000); }, 1},
        {"0.49 GHz",
         [&] {
             // Repeating the load already reported keeps the CPU still, so the result of the step
             // depends on the named source alone.
             load(3000);
             // 2299999 kHz is cut down to 229 hundredths of a GHz, 49 above the reported 180. One
             // kHz more gives 230 and reaches the margin of 50.
             files.write(freq, "2299999\n");
         },
         0},
        {"0.5 GHz",
         [&] {
             load(3000);
             files.write(freq, "2300000\n");
         },
         1},
        {"memory 0.04 GiB",
         [&] {
             load(3000);
             // 2097152 - 1006632 leaves 1090520 kB used, or 1.04 GiB, against the reported 1.00.
             // The next memory step leaves 1101005 kB, or 1.05 GiB, which is enough.
             files.write("proc/meminfo", "MemTotal: 2097152 kB\nMemAvailable: 1006632 kB\n");
         },
         0},
        {"memory 0.05 GiB",
         [&] {
             load(3000);
             files.write("proc/meminfo", "MemTotal: 2097152 kB\nMemAvailable: 996147 kB\n");
         },
         1},
        {"storage 0.01 GiB",
         [&] {
             load(3000);
             // 0.01 GiB is 2621.44 blocks of 4096 bytes, so 2622 is the smallest whole number of
             // blocks that moves the figure by one hundredth.
             MainBoardFixture::s_stats.blocksAvailable -= 2622;
         },
         1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        time.now += 1s;
        data.DetectDeviceMainBoardState();
        EXPECT_EQ(pushed(data), step.pushes);
    }
    // The figures are static, so the blocks taken above are given back for the tests that follow.
    MainBoardFixture::s_stats = {4096, 262144 * 4, 262144 * 2};
}

TEST_F(MonitoringDataTest, UnreadableSourcesKeepTheirValuesAndSayWhy)
{
    MainBoardFixture files;
    FakePowerModule power(0);
    CMonitoringData data(&power, time.clock());
    files.cpu(100, 0, 0, 300);
    data.DetectDeviceMainBoardState();
    const tagSDeviceMainBoardState before = data.GetDeviceMainBoardState();

    std::string logged;
    {
        // The capture lives in a block of its own and so sees only the sample with the failing
        // sources, not the good one before it.
        LogTap::Capture capture;
        files.remove("proc/stat");
        files.remove("proc/meminfo");
        files.remove("sys/devices/system/cpu/cpufreq/policy0/cpuinfo_cur_freq");
        MainBoardFixture::s_statsReadable = false;
        time.now += 1s;
        data.DetectDeviceMainBoardState();
        // Put back straight after the sample, ahead of any check, since the flag is shared with
        // the other tests.
        MainBoardFixture::s_statsReadable = true;
        logged = capture.text("%+", spdlog::level::info);
    }

    const tagSDeviceMainBoardState after = data.GetDeviceMainBoardState();
    // A source that cannot be read leaves its last value in place. A zero would look like a real
    // change and be pushed.
    EXPECT_EQ(after.cpuUsage, before.cpuUsage);
    EXPECT_EQ(after.memUsed, before.memUsed);
    EXPECT_EQ(after.storage, before.storage);
    for (const char* line :
         {"fail to open /proc/stat", "fail to open /proc/meminfo",
          "fail to open /sys/devices/system/cpu/cpufreq/policy0/cpuinfo_cur_freq", "fail to call statvfs /data/"}) {
        EXPECT_NE(logged.find(line), std::string::npos) << line;
    }
}

// The sampler runs every second: a source that fails is said once a minute with the count held
// back, a file the machine does not have (no cpufreq on a virtual machine) once for the run, and the
// load line once a minute whatever its figures.
TEST_F(MonitoringDataTest, RepeatedLinesComeOnceAMinuteAndAMissingFileOnce)
{
    MainBoardFixture files;
    FakePowerModule power(0);
    CMonitoringData data(&power, time.clock());
    files.remove("sys/devices/system/cpu/cpufreq/policy0/cpuinfo_cur_freq");
    MainBoardFixture::s_statsReadable = false;
    // Two clocks run side by side: this one drives the holding back of log lines, the fixture's
    // drives the sampler. Both move by one second a round.
    ThrottleClock clock;
    LogTap::Capture log;
    uint64_t busy = 100;
    uint64_t idle = 300;
    int reported = 0;
    for (int second = 0; second <= 60; ++second) {
        // 90 % and 10 % load in turn: every sample is a change that is reported.
        const uint64_t busyTicks = second % 2 == 0 ? 9000 : 1000;
        busy += busyTicks;
        idle += 10000 - busyTicks;
        files.cpu(busy, 0, 0, idle);
        time.now += 1s;
        data.DetectDeviceMainBoardState();
        reported += pushed(data);
        // 59 s after the first line the minute is not yet over, so there must still be one of
        // each. The round at 60 s brings the second.
        if (second == 59) {
            EXPECT_EQ(log.count("tarvik cpu"), 1u);
            EXPECT_EQ(log.count("fail to call statvfs /data/"), 1u);
        }
        clock.advance(1s);
    }
    MainBoardFixture::s_statsReadable = true;
    // The loop includes both ends, so there are 61 samples. The load swings by 80 points against a
    // margin of 5, so each one is pushed.
    EXPECT_EQ(reported, 61);
    EXPECT_EQ(log.count(spdlog::level::info, "fail to open /sys/devices/system/cpu/cpufreq/policy0/cpuinfo_cur_freq"),
              1u);
    // The failure at 0 s is written, those at 1 s to 59 s are held back, and the one at 60 s
    // carries their count.
    EXPECT_EQ(log.count(spdlog::level::info, "fail to call statvfs /data/ (59 like lines held back)"), 1u);
    // The search is for part of a line, so it finds both the first line and the one with the
    // count.
    EXPECT_EQ(log.count(spdlog::level::info, "fail to call statvfs /data/"), 2u);
    EXPECT_EQ(log.count(spdlog::level::info, "tarvik cpu"), 2u);
    EXPECT_EQ(log.count(spdlog::level::info, "memry"), 2u);
}

TEST_F(MonitoringDataTest, CounterThatWrapsStillGivesTheLoad)
{
    MainBoardFixture files;
    FakePowerModule power(0);
    CMonitoringData data(&power, time.clock());
    const uint64_t top = std::numeric_limits<uint64_t>::max();
    // The user counter is left 9 short of the largest 64-bit value, so the next reading of 40 is
    // lower than the one before.
    files.cpu(top - 9, 0, 0, 0);
    data.DetectDeviceMainBoardState();
    files.cpu(40, 0, 0, 50);  // user wrapped: 9 + 40 busy, 50 idle
    data.DetectDeviceMainBoardState();
    // In whole numbers 490000 / 99 is 4949, a load of 49.49 %.
    EXPECT_EQ(data.GetDeviceMainBoardState().cpuUsage, 49u * 10000u / 99u);
}

// ---- Storage quotas

TEST_F(MonitoringDataTest, QuotasNeverWrap)
{
    // The result is in hundredths of a MiB, rounded down: one byte short of a MiB gives 99. The
    // middle value is 2 to the power of 32, which no longer fits 32 bits and must still give 4096
    // MiB.
    EXPECT_EQ(CMonitoringData::changeB2MB(1048576), 100u);
    EXPECT_EQ(CMonitoringData::changeB2MB(4294967296ULL), 409600u);
    EXPECT_EQ(CMonitoringData::changeB2MB(1048575), 99u);

    // The returned instance is not used. The call makes sure the centre exists before the
    // simulator and its backup manager are asked for.
    CCenterManager::getInstance();
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    FakePowerModule power(0);
    CMonitoringData data(&power, time.clock());
    // Until a folder has been counted the room left is 0, not the whole quota, so callers have to
    // run the update first.
    EXPECT_EQ(data.getBackgroundRemainSize(), 0u) << "nothing counted yet";
    EXPECT_EQ(data.getBackupRemainSize(), 0u);

    // The manual backups: everything under their folder.
    const std::string dir = hub->getParamBackUpManger()->getManualBackupDir();
    fs::create_directories(dir + "/sub");
    // The file lies in a subfolder, so the exact 1000 bytes below show that the count goes down
    // the tree.
    std::ofstream(dir + "/sub/a.zip") << std::string(1000, 'x');
    data.updateManualBackupStorageSize();
    EXPECT_EQ(data.getBackupRemainSize(), CMonitoringData::kManualBackupQuota - 1000);
    EXPECT_EQ(data.getSpecialFileMonitoringState()[MonitorFile_ManualBackup].used, 1000u);
    fs::remove_all(dir);

    data.updateBackgroundStorageSize();
    EXPECT_EQ(data.getBackgroundRemainSize(), CMonitoringData::kBackgroundQuota);

    // A fresh picture entry is made on asking, from the stored pictures.
    const uint64_t osd = data.getOsdPicRemainSize();
    const auto entry = data.getSpecialFileMonitoringState()[MonitorFile_OsdPicture];
    EXPECT_EQ(entry.total, CMonitoringData::kOsdPicQuota);
    EXPECT_EQ(entry.used + osd, CMonitoringData::kOsdPicQuota);

    // More used than the quota: nothing left, not a wrapped figure (a sparse file takes no room).
    fs::create_directories(dir);
    std::ofstream(dir + "/huge.zip").close();
    // One byte over the quota is the smallest case in which quota minus used would go below zero
    // and wrap in unsigned arithmetic. The room left stops at 0 while the used figure stays true.
    fs::resize_file(dir + "/huge.zip", CMonitoringData::kManualBackupQuota + 1);
    data.updateManualBackupStorageSize();
    EXPECT_EQ(data.getBackupRemainSize(), 0u);
    EXPECT_EQ(data.getSpecialFileMonitoringState()[MonitorFile_ManualBackup].used,
              CMonitoringData::kManualBackupQuota + 1);
    // Removes the oversized file so that it is not counted by whatever measures this folder next.
    fs::remove_all(dir);
}
