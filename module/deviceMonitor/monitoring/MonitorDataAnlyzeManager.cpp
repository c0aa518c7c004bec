#include "module/deviceMonitor/monitoring/MonitorDataAnlyzeManager.h"

// Stand-in: no check thread to stop.
MonitorDataAnlyzeManager::~MonitorDataAnlyzeManager() = default;

// Stand-in: the check thread that would run the pipelines is not started.
void MonitorDataAnlyzeManager::monitorSwitch(bool on)
{
    m_on = on;
}
