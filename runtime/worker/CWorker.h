#pragma once

#include <memory>
#include <string>

class CBaseEvent;

// A thin, per-event worker: it calls the work operation of its event class. One worker object is
// made for each event and destroyed after it.
class CWorker {
public:
    explicit CWorker(std::string name) : m_name(std::move(name)) {}
    virtual ~CWorker() = default;
    CWorker(const CWorker&) = delete;
    CWorker& operator=(const CWorker&) = delete;

    // Does the work of the event.
    virtual void process(const std::shared_ptr<CBaseEvent>& event) = 0;
    // Whether this worker handles the event's type (the manager does not ask).
    virtual bool matched(const std::shared_ptr<CBaseEvent>& event);
    // Names the calling thread after the worker (first 15 characters).
    virtual void preRun(const std::shared_ptr<CBaseEvent>& event);

    const std::string& getName() const { return m_name; }

private:
    std::string m_name;
};
