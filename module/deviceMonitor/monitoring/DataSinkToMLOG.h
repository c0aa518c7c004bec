#pragma once

#include "module/deviceMonitor/monitoring/DataSinkBase.h"

#include <string>

// Publishes every event text it takes as `EventData` on "mlog_event", for the pushed device log.
class DataSinkToMLOG : public DataSinkBase {
public:
    using DataSinkBase::DataSinkBase;

    void transferData(const std::string& text) override;
};
