#pragma once

#include "module/deviceMonitor/monitoring/DataSrcBase.h"

#include <string>

namespace MonitorModel {
struct __DeviceMonitorData;
}

// Reads the latest device record from the monitoring storage and hands its sample text, the value
// named by the subType, to the next element.
class DataSrcDevice : public DataSrcBase {
public:
    using DataSrcBase::DataSrcBase;

    void start(int period) override;

    // The compact sample text of `record` for this source's kind and subType.
    std::string sampleJson(const MonitorModel::__DeviceMonitorData& record) const;
};
