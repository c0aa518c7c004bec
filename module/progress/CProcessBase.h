#pragma once

#include "core/interface/SFrameWrapper.h"
#include "runtime/worker/CBaseEvent.h"

#include <atomic>
#include <cstdint>

// A long operation: work started by a host command (or by start-up) and run on the worker pool by
// CProcessInfoWork, which calls updateProcessInfo on a pool thread.
//
// STAND-IN until the long-operation framework lands: it carries the requesting command id and host
// interface and the two completion flags, without the progress answers and pushes. Replaced in
// place by the class of this name.
class CProcessBase : public CBaseEvent {
public:
    CProcessBase(unsigned short commandId, const tagSInterface& interface, CEventCreator* creator)
        : CBaseEvent(EVENT_TYPE_PROCESS_INFO, creator), m_cmdId(commandId), m_interface(interface)
    {
    }

    // Performs the operation and reports its progress.
    virtual void updateProcessInfo() = 0;

    uint16_t getCmdId() const { return m_cmdId; }
    const tagSInterface& getInterface() const { return m_interface; }

protected:
    std::atomic<bool> m_copyFinished{false};
    std::atomic<bool> m_processFinished{false};
    uint16_t m_cmdId;
    tagSInterface m_interface;
};
