/*
 * Holds the two stores that the capture side writes and that the readers query through the
 * getters. Device figures can also be had by message: a subscriber fills in the payload it
 * receives by reference, so the answer travels back in the message itself. The subscription lasts
 * exactly as long as the object.
 */
#include "module/deviceMonitor/monitoring/MonitorDataStorageManager.h"

#include "module/deviceMonitor/monitoring/DeviceDataStorage.h"
#include "module/deviceMonitor/monitoring/RecvDataStorage.h"
#include "runtime/message/SelfMessager.h"

namespace {
const std::string& deviceInfoTopic()
{
    return MonitorMessage::getMonitorMap().at(MonitorMessage::MonitorOP_InfoDevice);
}
}  // namespace

MonitorDataStorageManager::MonitorDataStorageManager(MonitorManager* owner)
    : MonitorSubModelManagerBase(owner),
      m_recvStorage(std::make_unique<RecvDataStorage>()),
      m_deviceStorage(std::make_unique<DeviceDataStorage>())
{
    // Subscribed only after both stores exist, because the handler reads m_deviceStorage.
    SelfMessager::subcribeObj<MonitorMessage::tagMonitorDeviceInfo>(
        deviceInfoTopic(),
        SMsgObj<MonitorMessage::tagMonitorDeviceInfo>{
            {1, 1}, this, [this](MonitorMessage::tagMonitorDeviceInfo& info) { getDeviceInfo(info); }});
}

MonitorDataStorageManager::~MonitorDataStorageManager()
{
    // Done in the destructor body, while the stores the handler uses are still alive.
    SelfMessager::unSubscribe<MonitorMessage::tagMonitorDeviceInfo>(
        deviceInfoTopic(), SMsgObj<MonitorMessage::tagMonitorDeviceInfo>{{1, 1}, this, nullptr});
}

void MonitorDataStorageManager::storageRecvData(std::vector<MonitorModel::__RecvMonitorData> records)
{
    m_recvStorage->storageData(std::move(records));
}

void MonitorDataStorageManager::storageDeviceMonitorData(MonitorModel::__DeviceMonitorData record)
{
    m_deviceStorage->storageData(record);
}

void MonitorDataStorageManager::getDeviceInfo(MonitorMessage::tagMonitorDeviceInfo& info)
{
    // Works on a local copy of the record; its disk maps have no place in the message and are left
    // out.
    MonitorModel::__DeviceMonitorData record;
    m_deviceStorage->getStorageData(record);
    info.temperature = record.temperature;
    info.memoryUsage = record.memoryUsage;
    info.memoryTotal = record.memoryTotal;
    info.memoryAvailable = record.memoryAvailable;
    info.cpuUsage = record.cpuUsage;
}
