#include "module/deviceMonitor/MonitorManager.h"

// Stand-in until device monitoring lands.
MonitorManager* createMonitorManager()
{
    return new MonitorManager;
}
