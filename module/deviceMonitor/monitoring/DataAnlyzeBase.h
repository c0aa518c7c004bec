#pragma once

#include <string>

class MonitorManager;

// One element of an analysis chain (source, filter or sink). An element hands its output to the
// next one on the same thread, before its own call returns; the chain's owner keeps the elements.
class DataAnlyzeBase {
public:
    explicit DataAnlyzeBase(MonitorManager* owner) : m_monitorManager(owner) {}
    virtual ~DataAnlyzeBase() = default;
    DataAnlyzeBase(const DataAnlyzeBase&) = delete;
    DataAnlyzeBase& operator=(const DataAnlyzeBase&) = delete;

    virtual void start(int /*period*/) {}
    virtual void stop() {}
    virtual void transferData(const std::string& /*text*/) {}

    void setNextAnlyzeBase(DataAnlyzeBase* next) { m_next = next; }
    DataAnlyzeBase* getNextAnlyzeBase() const { return m_next; }
    MonitorManager* getMonitorManager() const { return m_monitorManager; }

protected:
    void handToNext(const std::string& text)
    {
        if (m_next != nullptr) {
            m_next->transferData(text);
        }
    }

private:
    DataAnlyzeBase* m_next = nullptr;
    MonitorManager* m_monitorManager;
};
