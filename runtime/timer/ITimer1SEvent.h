#pragma once

// Receiver of the process-wide one-second tick (CTimer1s).
class ITimer1SEvent {
public:
    virtual ~ITimer1SEvent() = default;
    // Called once a second on the one-second timer thread; must return quickly, a slow receiver
    // delays the others and the next tick.
    virtual void Timer1SEvent() = 0;
};
