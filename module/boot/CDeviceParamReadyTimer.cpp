/*
 * Delays the hub's parameters-ready mark: armAfter starts or restarts the single timer under the
 * mutex, and timerEvent ends it on its first tick, then calls the hub.
 */
#include "module/boot/CDeviceParamReadyTimer.h"

#include "module/base/simulator/CDeviceSimulatorHelper.h"

#include <spdlog/spdlog.h>

#include <exception>

CDeviceParamReadyTimer::CDeviceParamReadyTimer(CDeviceSimulatorHelper* hub) : CTimerThread(kTickMs), m_hub(hub) {}

CDeviceParamReadyTimer::~CDeviceParamReadyTimer()
{
    // No tick may reach the hub once its owner goes.
    exitTimerThread();
}

void CDeviceParamReadyTimer::armAfter(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    const int ms = static_cast<int>(delay.count());
    if (m_timerId != 0) {
        restartTimer(m_timerId, ms);
    } else {
        m_timerId = startTimer(ms);
    }
}

void CDeviceParamReadyTimer::timerEvent(int id)
{
    {
        std::lock_guard lock(m_mutex);
        // m_timerId is 0 while nothing is armed, so a late tick of an ended timer is dropped.
        if (id != m_timerId) {
            return;
        }
        killTimer(id);
        m_timerId = 0;
    }
    // The mutex is released by now, so armAfter never waits for the hub call.
    try {
        if (m_hub != nullptr) {
            m_hub->SetDeviceParamReady(1);
        }
    } catch (const std::exception& e) {
        spdlog::error("CDeviceParamReadyTimer: marking the parameters ready failed: {}", e.what());
    }
}
