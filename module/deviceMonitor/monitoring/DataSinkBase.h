#pragma once

#include "module/deviceMonitor/monitoring/DataAnlyzeBase.h"

// The last element of a chain: takes the event texts.
class DataSinkBase : public DataAnlyzeBase {
public:
    using DataAnlyzeBase::DataAnlyzeBase;
};
