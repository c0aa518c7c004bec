#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Kind of a background event; selects the worker that processes it. Values without a name here
// (3 to 7, above 11) are valid event types too: 7 is processed like an upgrade, the others have no
// worker and are passed over.
enum _tagAppEventType : int32_t {
    EVENT_TYPE_IMAGE = 0,
    EVENT_TYPE_PARAM_INIT = 1,
    EVENT_TYPE_UPGRADE = 2,
    EVENT_TYPE_PROCESS_INFO = 8,
    EVENT_TYPE_LOAD_PRESET_SCENE = 9,
    EVENT_TYPE_OSD = 10,
    EVENT_TYPE_STATION_LOGO = 11,
};

// How CWorkerManager::run handles an event.
enum EEventRunMode : int {
    // Queue the event on the worker pool and return at once.
    EventRunMode_Pool = 0,
    // Process the event (and its chain) on the calling thread before returning.
    EventRunMode_Inline = 1,
};

class CBaseEvent;

// Told when an event it created has been processed. Called on the thread that processed the
// event (a pool thread, or the caller of an inline run); implementations lock their own state.
class CEventCreator {
public:
    virtual ~CEventCreator() = default;
    // event->isFailed() tells whether the work failed or was not run (see CBaseEvent).
    virtual void eventDone(const std::shared_ptr<CBaseEvent>& event) = 0;
};

// A unit of background work, always held by a shared pointer. The worker chosen by the type does
// the work; then the creator (if any) is told, and the chained next event is processed on the same
// thread.
class CBaseEvent {
public:
    CBaseEvent(_tagAppEventType type, CEventCreator* creator) : m_type(type), m_creator(creator) {}
    virtual ~CBaseEvent() = default;
    CBaseEvent(const CBaseEvent&) = delete;
    CBaseEvent& operator=(const CBaseEvent&) = delete;

    _tagAppEventType getType() const { return m_type; }
    CEventCreator* getCreator() const { return m_creator; }
    const std::shared_ptr<CBaseEvent>& getNext() const { return m_next; }
    void setNext(std::shared_ptr<CBaseEvent> next) { m_next = std::move(next); }

    // Set by the worker manager before the creator is told, when the work threw or when the event
    // was not run because an earlier event of its chain failed. Read it in eventDone, or after
    // synchronising with the thread that called eventDone.
    bool isFailed() const { return m_failed; }
    const std::string& getFailReason() const { return m_failReason; }
    void setFailed(std::string reason)
    {
        m_failed = true;
        m_failReason = std::move(reason);
    }

private:
    _tagAppEventType m_type;
    CEventCreator* m_creator;
    std::shared_ptr<CBaseEvent> m_next;
    bool m_failed = false;
    std::string m_failReason;
};
