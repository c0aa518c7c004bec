#pragma once

#include "module/deviceMonitor/monitoring/MonitorModel.h"

#include <mutex>

// The latest device record; all zero with empty maps until the first capture.
class DeviceDataStorage {
public:
    void storageData(const MonitorModel::__DeviceMonitorData& record);
    void getStorageData(MonitorModel::__DeviceMonitorData& record);

private:
    MonitorModel::__DeviceMonitorData m_record;
    std::mutex m_mutex;
};
