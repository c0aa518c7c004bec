#pragma once

#include "runtime/thread/IBaseThread.h"

// Sends the pushed answer objects to every host connection that subscribed to them.
// Stand-in until that work lands: the thread exists and can be started, paused and stopped like the
// real one, but each pass only parks it again (it waits paused, it never spins).
class CActiveUploadDataThread : public IBaseThread {
public:
    CActiveUploadDataThread() = default;
    ~CActiveUploadDataThread() override;

protected:
    void ThreadRun() override;
};
