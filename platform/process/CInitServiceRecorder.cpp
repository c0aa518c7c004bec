/*
 * Turns service start and stop requests into log lines without touching a service. Both go through
 * one static function, which writes to a file only when a path is set.
 */
#include "platform/process/CInitServiceRecorder.h"
#include "platform/CEnvironment.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

void CInitServiceRecorder::startService(const std::string& name)
{
    record("start", name);
}

void CInitServiceRecorder::stopService(const std::string& name)
{
    record("stop", name);
}

void CInitServiceRecorder::record(const char* verb, const std::string& name)
{
    spdlog::debug("init service request: {} {}", verb, name);
    const std::string logPath = CEnvironment::text("VORA_INIT_SERVICE_LOG");
    if (logPath.empty()) {
        return;
    }
    // Requests may come from several threads; keep their lines whole.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    // Opened anew for each request and closed before the lock is released, so one line is flushed
    // before the next writer starts.
    std::ofstream out(logPath, std::ios::app);
    out << verb << ' ' << name << '\n';
}
