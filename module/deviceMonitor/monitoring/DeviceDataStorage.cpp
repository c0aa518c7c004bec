/*
 * Keeps the latest device record, copied in and out whole under one mutex, so readers get no mixed
 * record.
 */
#include "module/deviceMonitor/monitoring/DeviceDataStorage.h"

void DeviceDataStorage::storageData(const MonitorModel::__DeviceMonitorData& record)
{
    std::lock_guard lock(m_mutex);
    m_record = record;
}

void DeviceDataStorage::getStorageData(MonitorModel::__DeviceMonitorData& record)
{
    std::lock_guard lock(m_mutex);
    record = m_record;
}
