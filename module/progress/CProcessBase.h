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
class CDeviceSimulatorHelper;

// A long operation: work started by a host command (or by start-up) and run on the worker pool by
// CProcessInfoWork, which calls updateProcessInfo on a pool thread. It keeps the requesting host's
// command id and interface, which every progress push of the operation carries back to that host.
//
// A subclass checks and takes its work-status flag in one step (the hub's testAndSetDeviceWorkStatus),
// works while it stores and pushes its progress, then stores its final status with progress 10000, clears the flag and
// pushes once more.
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

    // Body of an import's progress thread, one step a second, with step = 6000 / seconds: while the
    // copy runs, copy progress step × seconds copied with import progress 0, giving up after 300 s;
    // once the copy is done, import progress step × n for n up to `seconds`, then 20 more each
    // second for at most 200 s. Each step stores the figures in `basic` and pushes 0x0078 to the
    // requester. It stores no final status: the operation does, after it set m_processFinished and
    // joined this thread.
    void setImportStatus(CBasicData& basic, uint16_t seconds);
    // Pushes the work status `status` of `screen` (0x008a) to the requester, with the values the
    // caller has stored in the work-status table.
    void activeProgressInfo(EDeviceWorkStatus status, SScreenGroupId screen);

    using Sleep = CSleepSeam::Sleep;
    // Put in place of the one-second sleeps of the long operations (an empty function restores them).
    static void setSleepForTesting(Sleep sleep);
    // The one-second pause of a long operation's progress, through the sleep above.
    static void sleepSeconds(unsigned seconds);

protected:
    std::atomic<bool> m_copyFinished{false};
    std::atomic<bool> m_processFinished{false};
    uint16_t m_cmdId;
    tagSInterface m_interface;
};
