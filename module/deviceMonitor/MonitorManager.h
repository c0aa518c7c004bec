#pragma once

// Device monitoring: capture, storage, analysis and alerts.
class MonitorManager {
public:
    MonitorManager() = default;
    virtual ~MonitorManager() = default;
};

MonitorManager* createMonitorManager();
