#pragma once

#include "module/comm/ICommManager.h"
#include "module/deviceMonitor/monitoring/MonitorTopics.h"

#include <map>
#include <string>

// Path -> handler of the monitor HTTP API.
using MonitorHttpRouteMap = std::map<std::string, HttpHandler>;

class IMonitorManager {
public:
    virtual ~IMonitorManager() = default;
    // Replace the caller's map by the monitor API's GET or POST routes; the map's
    // handlers must not be used after the manager is gone.
    virtual void getHttpApiGetInterfaces(MonitorHttpRouteMap& routes) = 0;
    virtual void getHttpApiPostInterfaces(MonitorHttpRouteMap& routes) = 0;
    virtual void monitorSwitchFun(MonitorMessage::tagMonitorSwitch message) = 0;
    virtual void stopRcvCaputreAndRestart(int delayMs) = 0;
};
