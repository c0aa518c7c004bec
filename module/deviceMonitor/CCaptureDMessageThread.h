#pragma once

#include "runtime/thread/IBaseThread.h"

// Captures the kernel messages for diagnosis.
// Stand-in until that work lands: the thread exists and can be started, paused and stopped like the
// real one, but each pass only parks it again (it waits paused, it never spins).
class CCaptureDMessageThread : public IBaseThread {
public:
    CCaptureDMessageThread() = default;
    ~CCaptureDMessageThread() override;

protected:
    void ThreadRun() override;
};
