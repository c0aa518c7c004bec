#pragma once

#include "module/deviceMonitor/monitoring/DataAnlyzeBase.h"

#include <cstdint>
#include <string>
#include <utility>

// The first element of a chain: produces the sample texts. Every text carries the event kind and the
// subType that name what the pipeline watches.
class DataSrcBase : public DataAnlyzeBase {
public:
    using DataAnlyzeBase::DataAnlyzeBase;

    void setEventType(int32_t eventType, std::string subType)
    {
        m_eventType = eventType;
        m_subType = std::move(subType);
    }
    int32_t eventType() const { return m_eventType; }
    const std::string& subType() const { return m_subType; }

private:
    int32_t m_eventType = 0;  // an MLogEvent kind
    std::string m_subType;
};
