#pragma once

#include "runtime/thread/ObjectObserver.h"
#include "runtime/timer/CTimerThread.h"
#include "runtime/timer/ITimer1SEvent.h"
#include "runtime/utils/CSingleton.h"

#include <atomic>

// The process-wide one-second tick: a 200 ms timer thread with one 1000 ms timer that calls every
// attached ITimer1SEvent receiver, in priority order and then in order of attachment.
//
//   CTimer1s::getInstance()->AttachReceiver(this, ExecutionPriority_Normal);   // in a constructor
//   CTimer1s::getInstance()->StartTimer();                                     // once, by the event loop
class CTimer1s : public CTimerThread, public CSingleton<CTimer1s>, public ObjectObserver<ITimer1SEvent> {
    friend class CSingleton<CTimer1s>;

public:
    static constexpr int kTickMs = 200;

    // Starts the 1000 ms timer, or restarts it (counting from now) when it
    // exists; the thread too when StopTimerThread ended it.
    void StartTimer();
    // Ends the tick, its thread joined: called once the event loop has ended,
    // so that no tick reaches objects that are going away.
    void StopTimerThread() { exitTimerThread(); }

protected:
    void preTimerRun() override;
    void timerEvent(int id) override;

private:
    CTimer1s();
    ~CTimer1s() override;

    // Id of the 1000 ms timer; 0 while there is none.
    std::atomic<int> m_timerId{0};
};
