#pragma once

#include "runtime/thread/IBaseThread.h"

// A diagnostic capture thread that the runtime debug settings switch on and off. Starting and
// stopping a capture is more than running or pausing the thread: the capture's own processes and
// files come and go with it.
class ICaptureThread : public IBaseThread {
public:
    using IBaseThread::startThread;
    // Starts the capture and runs the thread (making it when there is none).
    virtual void startThread() = 0;
    // Ends the capture and leaves the thread paused.
    virtual void stopThread() = 0;
    bool threadIsPaused() const { return threadIsPause(); }
};
