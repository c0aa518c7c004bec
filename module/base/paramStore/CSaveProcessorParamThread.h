#pragma once

#include "runtime/thread/IBaseThread.h"

// Writes the queued parameter objects to their files.
// Stand-in until that work lands: the thread exists and can be started, paused and stopped like the
// real one, but each pass only parks it again (it waits paused, it never spins).
class CSaveProcessorParamThread : public IBaseThread {
public:
    CSaveProcessorParamThread() = default;
    ~CSaveProcessorParamThread() override;

protected:
    void ThreadRun() override;
};
