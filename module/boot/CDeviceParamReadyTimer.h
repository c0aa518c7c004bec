#pragma once

#include "runtime/timer/CTimerThread.h"

#include <chrono>
#include <mutex>

class CDeviceSimulatorHelper;

// One-shot timer that marks the device parameters ready on the hub: the power-on work asks for
// the mark a few seconds after it has finished, and nobody may sleep for it on the one-second tick
// or on a worker thread.
class CDeviceParamReadyTimer : public CTimerThread {
public:
    explicit CDeviceParamReadyTimer(CDeviceSimulatorHelper* hub);
    ~CDeviceParamReadyTimer() override;
    CDeviceParamReadyTimer(const CDeviceParamReadyTimer&) = delete;
    CDeviceParamReadyTimer& operator=(const CDeviceParamReadyTimer&) = delete;

    // Arms the timer `delay` from now; an armed one is re-armed.
    void armAfter(std::chrono::milliseconds delay);

protected:
    void timerEvent(int id) override;

private:
    static constexpr int kTickMs = 100;

    CDeviceSimulatorHelper* m_hub;
    std::mutex m_mutex;
    int m_timerId = 0;
};
