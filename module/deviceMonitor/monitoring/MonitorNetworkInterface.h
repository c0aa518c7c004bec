#pragma once

#include "module/deviceMonitor/IMonitorManager.h"
#include "module/deviceMonitor/monitoring/MonitorSubModelManagerBase.h"

#include <memory>
#include <vector>

class IHttpApiBase;

// Owns the monitor API's handler groups and hands out their merged route maps.
class MonitorNetworkInterface : public MonitorSubModelManagerBase {
public:
    explicit MonitorNetworkInterface(MonitorManager* owner);
    ~MonitorNetworkInterface() override;

    // Merged in group order; for a path two groups bind, the earlier group's handler stays.
    MonitorHttpRouteMap getHttpApiGetInterfaces() const;
    MonitorHttpRouteMap getHttpApiPostInterfaces() const;

private:
    void init();

    std::vector<std::unique_ptr<IHttpApiBase>> m_groups;
};
