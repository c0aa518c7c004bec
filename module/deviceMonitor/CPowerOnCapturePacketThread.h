#pragma once

#include "runtime/thread/IBaseThread.h"

// Captures the network packets of the power-on phase for diagnosis.
// Stand-in until that work lands: the thread exists and can be started, paused and stopped like the
// real one, but each pass only parks it again (it waits paused, it never spins).
class CPowerOnCapturePacketThread : public IBaseThread {
public:
    CPowerOnCapturePacketThread() = default;
    ~CPowerOnCapturePacketThread() override;

protected:
    void ThreadRun() override;
};
