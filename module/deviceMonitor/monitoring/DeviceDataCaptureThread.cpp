/*
 * Measures temperature, memory, CPU load and disk use from the kernel's files and the file system
 * statistics. One ThreadRun() pass fills a fresh record, hands it to the handling manager and then
 * pauses. A reading that fails gives 0 and does not stop the others. The CPU figure depends on the
 * counters left by the previous call, so GetCpuUsage() carries state from pass to pass, while the
 * other readings stand alone.
 */
#include "module/deviceMonitor/monitoring/DeviceDataCaptureThread.h"

#include "module/deviceMonitor/MonitorManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataCaptureManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataHandingManager.h"
#include "module/deviceMonitor/monitoring/MonitorModel.h"
#include "platform/CPlatformPaths.h"
#include "platform/file/CFileSystemStats.h"
#include "runtime/log/CPeriodicLog.h"

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {
constexpr const char* kThermalZone = "/sys/devices/virtual/thermal/thermal_zone0/temp";
constexpr const char* kMemInfo = "/proc/meminfo";
constexpr const char* kProcStat = "/proc/stat";
// 50 steps of 200 ms make the pause of 10 s; the short step lets the loop end soon after a stop
// instead of sitting out the whole pause.
constexpr int kWaitSteps = 50;
constexpr std::chrono::milliseconds kWaitStep{200};

// The integer after the line's first ':', as a C reader would take it (blanks skipped, stops at the unit).
long valueAfterColon(const std::string& line)
{
    // "MemTotal:  8000000 kB" gives 8000000. A line without a colon gives 0, as does one with no
    // number after it.
    const std::size_t colon = line.find(':');
    return colon == std::string::npos ? 0 : std::strtol(line.c_str() + colon + 1, nullptr, 10);
}
}  // namespace

DeviceDataCaptureThread::DeviceDataCaptureThread(MonitorDataCaptureManager* manager)
    : IDataCaptureBase(MonitorDataCaptureManager::kDeviceThread),
      m_manager(manager),
      m_lines(std::make_unique<CPeriodicLog>())
{
}

DeviceDataCaptureThread::~DeviceDataCaptureThread()
{
    // The thread must end here, before the members go: a running pass uses m_lines and the CPU
    // counters, and ThreadRun() of this class can no longer be reached once the base destructor
    // runs.
    stopThread();
}

void DeviceDataCaptureThread::ThreadRun()
{
    MonitorModel::__DeviceMonitorData record;
    record.temperature = GetRkChipTemperature();
    // Both start at 0 because GetMemoryUsage() leaves them untouched on failure, and they are
    // copied into the record either way.
    int memoryTotal = 0;
    int memoryAvailable = 0;
    record.memoryUsage = GetMemoryUsage(memoryTotal, memoryAvailable);
    record.memoryTotal = memoryTotal;
    record.memoryAvailable = memoryAvailable;
    record.cpuUsage = GetCpuUsage();
    for (const char* path : {"/", "/data"}) {
        int size = 0;
        record.diskUsage[path] = GetSingleDiskInfo(path, size);
        record.diskCapacity[path] = size;
    }
    // Without a manager the record is dropped, but the pause below still follows, so the pass does
    // not spin.
    MonitorManager* monitor = m_manager != nullptr ? m_manager->monitorManager() : nullptr;
    if (monitor != nullptr) {
        if (MonitorDataHandingManager* handling = monitor->getMonitorDataHandingManager()) {
            handling->traferDeviceMonitorData(record);
        }
    }
    for (int step = 0; step < kWaitSteps; ++step) {
        if (!waitWhileRunning(kWaitStep)) {
            break;
        }
    }
}

// The kernel reports thousandths of a degree, and dividing by 10 gives hundredths: "45123" becomes
// 4512, which is 45.12 degrees.
int DeviceDataCaptureThread::GetRkChipTemperature()
{
    const std::string path = CPlatformPaths::sysPath(kThermalZone);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_lines->pathFailed(path, spdlog::level::warn, "GetRkChipTemperature open file fail");
        return 0;
    }
    // One byte more than is read, and zeroed, so the text is terminated for strtol even when all
    // 10 bytes are filled.
    char text[11] = {};
    const ssize_t got = ::read(fd, text, 10);
    long value = 0;
    if (got <= 0) {
        m_lines->log(spdlog::level::warn, "GetRkChipTemperature read file fail");
    } else {
        value = std::strtol(text, nullptr, 10);
    }
    ::close(fd);
    return static_cast<int>(value / 10);
}

float DeviceDataCaptureThread::GetMemoryUsage(int& total, int& available)
{
    std::ifstream meminfo(CPlatformPaths::sysPath(kMemInfo));
    if (!meminfo.is_open()) {
        spdlog::error("GetMemoryUsage failed");
        return 0;
    }
    long memTotal = 0;
    long memAvailable = 0;
    std::string line;
    // The loop ends at MemAvailable, so it relies on MemTotal standing earlier in the file, as it
    // does in /proc/meminfo.
    while (std::getline(meminfo, line)) {
        if (line.find("MemTotal:") != std::string::npos) {
            memTotal = valueAfterColon(line);
        } else if (line.find("MemAvailable:") != std::string::npos) {
            memAvailable = valueAfterColon(line);
            break;
        }
    }
    // Keeps the division below from a zero divisor; total and available have not been written yet
    // at this point.
    if (memTotal < 1) {
        return 0;
    }
    total = static_cast<int>(memTotal);
    available = static_cast<int>(memAvailable);
    // With 8000000 KiB in total and 2000000 available, this is 100 - 25 = 75 percent used.
    return 100.0F - static_cast<float>(memAvailable) * 100.0F / static_cast<float>(memTotal);
}

// The kernel's counters only add up since boot, so the load comes from the difference to the
// previous call. The first call compares with 0 and gives the average since boot. An extra caller
// would move the starting point of the thread's next figure.
float DeviceDataCaptureThread::GetCpuUsage()
{
    std::ifstream stat(CPlatformPaths::sysPath(kProcStat));
    if (!stat.is_open()) {
        return 0;
    }
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line);
    std::string word;
    int64_t counters[7] = {};
    fields >> word;
    // The sum over all cores is the line named exactly "cpu"; "cpu0" and the like are single
    // cores. Returning here keeps the old counters, so the next good reading covers the longer
    // span.
    if (word != "cpu") {
        return 0;
    }
    for (int64_t& counter : counters) {
        fields >> counter;
    }
    // Fields 3 and 4 are idle and iowait, and both count as not busy.
    const int64_t idle = counters[3] + counters[4];
    int64_t total = 0;
    for (int64_t counter : counters) {
        total += counter;
    }
    const int64_t difference = total - m_previousTotal;
    double usage = 0;
    // With total going from 1000 to 1400 and idle from 700 to 1000, the load is (400 - 300) * 100
    // / 400 = 25. Two calls within one tick give a difference of 0 and so a load of 0, not a
    // division by zero.
    if (difference >= 1) {
        usage = static_cast<double>(difference - (idle - m_previousIdle)) * 100.0 / static_cast<double>(difference);
    }
    m_previousIdle = idle;
    m_previousTotal = total;
    return static_cast<float>(usage);
}

double DeviceDataCaptureThread::GetSingleDiskInfo(const char* path, int& size)
{
    // Cleared first, so that each early return below reports a size of 0.
    size = 0;
    SFileSystemStats stats;
    // The file systems are the program's own: a run under VORA_ROOT measures its own folder.
    if (!CFileSystemStats::query(CPlatformPaths::rootPath(path), stats)) {
        spdlog::error("GetSingleDiskInfo get info failed");
        return 0;
    }
    const auto total = static_cast<int64_t>(stats.blocks * stats.fragmentSize);
    const auto free = static_cast<int64_t>(stats.blocksFree * stats.fragmentSize);
    // Also catches a total of 0, which would otherwise be the divisor below.
    if (total <= free) {
        return 0;
    }
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    // Bytes to MiB: 8 GiB gives 8192. With 2 GiB of that free, the result below is (8 - 2) / 8 *
    // 100 = 75.
    size = static_cast<int>(total / (1024 * 1024));
    const double totalGiB = static_cast<double>(total) / kGiB;
    return (totalGiB - static_cast<double>(free) / kGiB) / totalGiB * 100.0;
}
