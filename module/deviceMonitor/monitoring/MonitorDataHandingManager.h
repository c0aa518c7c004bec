#pragma once

#include "module/deviceMonitor/monitoring/MonitorModel.h"
#include "module/deviceMonitor/monitoring/MonitorSubModelManagerBase.h"

#include <vector>

// Carries each capture result from the capture threads to the storage manager, unchanged.
class MonitorDataHandingManager : public MonitorSubModelManagerBase {
public:
    using MonitorSubModelManagerBase::MonitorSubModelManagerBase;

    void traferRecvData(std::vector<MonitorModel::__RecvMonitorData> records);
    void dealRecvData(std::vector<MonitorModel::__RecvMonitorData> records);
    void traferDeviceMonitorData(MonitorModel::__DeviceMonitorData record);
};
