#pragma once

class MonitorManager;

// Base of the monitoring sub-managers; they reach each other through the owner.
class MonitorSubModelManagerBase {
public:
    explicit MonitorSubModelManagerBase(MonitorManager* owner) : m_monitorManager(owner) {}
    virtual ~MonitorSubModelManagerBase() = default;
    virtual void monitorSwitch(bool) {}

    MonitorManager* monitorManager() const { return m_monitorManager; }

protected:
    MonitorManager* m_monitorManager;
};
