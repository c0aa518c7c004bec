/*
 * Passes capture results on to the storage manager on the calling thread, moving them rather than
 * copying. The storage manager is looked up through the owner on each call, and a result that
 * arrives while there is none is dropped.
 */
#include "module/deviceMonitor/monitoring/MonitorDataHandingManager.h"

#include "module/deviceMonitor/MonitorManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataStorageManager.h"

void MonitorDataHandingManager::traferRecvData(std::vector<MonitorModel::__RecvMonitorData> records)
{
    dealRecvData(std::move(records));
}

void MonitorDataHandingManager::dealRecvData(std::vector<MonitorModel::__RecvMonitorData> records)
{
    if (MonitorDataStorageManager* storage = m_monitorManager->getMonitorDataStorageManager()) {
        storage->storageRecvData(std::move(records));
    }
}

void MonitorDataHandingManager::traferDeviceMonitorData(MonitorModel::__DeviceMonitorData record)
{
    if (MonitorDataStorageManager* storage = m_monitorManager->getMonitorDataStorageManager()) {
        storage->storageDeviceMonitorData(std::move(record));
    }
}
