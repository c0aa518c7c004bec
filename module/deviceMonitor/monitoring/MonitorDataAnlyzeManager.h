#pragma once

#include "module/deviceMonitor/monitoring/MonitorSubModelManagerBase.h"

#include <atomic>

// Stand-in for the analysis manager: it keeps the monitor switch but runs no
// pipeline and takes no pipeline setting.
class MonitorDataAnlyzeManager : public MonitorSubModelManagerBase {
public:
    using MonitorSubModelManagerBase::MonitorSubModelManagerBase;
    ~MonitorDataAnlyzeManager() override;

    void monitorSwitch(bool on) override;
    bool switchedOn() const { return m_on.load(); }

private:
    std::atomic<bool> m_on{false};
};
