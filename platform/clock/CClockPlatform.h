#pragma once

#include <memory>

class ISystemClock;

// Where the device clock finds the machine's clocks. The real ones only when VORA_SET_CLOCK is 1
// (the device sets it); otherwise a recorder, so that a test run as root never changes the
// machine's time. Tests may put a fake in place.
class CClockPlatform {
public:
    static std::shared_ptr<ISystemClock> systemClock();
    // nullptr puts the choice by VORA_SET_CLOCK back.
    static void setSystemClock(std::shared_ptr<ISystemClock> clock);
};
