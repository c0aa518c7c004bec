#pragma once

#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/EDeviceWorkStatus.h"
#include "runtime/thread/CSleepSeam.h"
#include "runtime/types/SIdentifierTypes.h"
#include "runtime/worker/CBaseEvent.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

class CBasicData;

// A long operation: work started by a host command (or by start-up) and run on the worker pool by
// CProcessInfoWork, which calls updateProcessInfo on a pool thread.
//
// STAND-IN until the long-operation framework lands: it carries the requesting command id and host
// interface, the two completion flags, the import progress thread and the work-status push; the
// progress answers it pushes are stand-ins themselves. Replaced in place by the class of this name.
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

    // Body of an import's progress thread, one step a second: while the copy runs, copy progress
    // (6000 / rounds) per second with import progress 0, giving up after 300 s; once the copy is
    // done, import progress (6000 / rounds) per second for `rounds` seconds, then 20 more a second
    // for at most 200 s. Each step stores the figures in `basic` and pushes 0x0078 to the
    // requester; the thread ends within a second of the operation finishing, also during the
    // copy (a failed import must not report copy progress for five minutes). rounds 0 counts as 1.
    void setImportStatus(CBasicData& basic, uint16_t rounds);
    // Pushes the work status `status` of `screen` (0x008a) to the requester.
    void activeProgressInfo(EDeviceWorkStatus status, SScreenGroupId screen);

    using Sleep = CSleepSeam::Sleep;
    // Put in place of the one-second sleep of the progress thread (an empty function restores it).
    static void setSleepForTesting(Sleep sleep);

protected:
    std::atomic<bool> m_copyFinished{false};
    std::atomic<bool> m_processFinished{false};
    uint16_t m_cmdId;
    tagSInterface m_interface;
};
