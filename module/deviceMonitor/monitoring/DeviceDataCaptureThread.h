#pragma once

#include "module/deviceMonitor/monitoring/IDataCaptureBase.h"

#include <cstdint>
#include <memory>

class CPeriodicLog;
class MonitorDataCaptureManager;

// Measures the main board every 10 s (SoC temperature, memory, CPU load, the
// use of "/" and "/data") and hands each record to the handling manager.
class DeviceDataCaptureThread : public IDataCaptureBase {
public:
    explicit DeviceDataCaptureThread(MonitorDataCaptureManager* manager);
    ~DeviceDataCaptureThread() override;

    // Hundredths of a degree Celsius, 0 on failure.
    int GetRkChipTemperature();
    // Used memory in percent; MemTotal and MemAvailable in KiB (left alone on failure).
    float GetMemoryUsage(int& total, int& available);
    // Busy percentage since the previous call.
    float GetCpuUsage();
    // Used percentage of the file system; its size in MiB.
    double GetSingleDiskInfo(const char* path, int& size);

protected:
    void ThreadRun() override;

private:
    MonitorDataCaptureManager* m_manager;
    std::unique_ptr<CPeriodicLog> m_lines;  // the pass repeats every 10 s
    int64_t m_previousIdle = 0;
    int64_t m_previousTotal = 0;
};
