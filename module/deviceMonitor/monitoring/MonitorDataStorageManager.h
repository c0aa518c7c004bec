#pragma once

#include "module/deviceMonitor/monitoring/MonitorModel.h"
#include "module/deviceMonitor/monitoring/MonitorSubModelManagerBase.h"
#include "module/deviceMonitor/monitoring/MonitorTopics.h"

#include <memory>
#include <vector>

class DeviceDataStorage;
class RecvDataStorage;

// Keeps the latest device record and receiver snapshot; switching monitoring off leaves them.
class MonitorDataStorageManager : public MonitorSubModelManagerBase {
public:
    explicit MonitorDataStorageManager(MonitorManager* owner);
    ~MonitorDataStorageManager() override;

    void storageRecvData(std::vector<MonitorModel::__RecvMonitorData> records);
    void storageDeviceMonitorData(MonitorModel::__DeviceMonitorData record);
    RecvDataStorage* getRecvStorageObj() { return m_recvStorage.get(); }
    DeviceDataStorage* getDeviceDataStorageObj() { return m_deviceStorage.get(); }
    // The subscriber of "MonitorInfoDevice": the latest device figures.
    void getDeviceInfo(MonitorMessage::tagMonitorDeviceInfo& info);

private:
    std::unique_ptr<RecvDataStorage> m_recvStorage;
    std::unique_ptr<DeviceDataStorage> m_deviceStorage;
};
