#include "runtime/timer/CTimer1s.h"

#include "runtime/utils/CMiscUtils.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <typeinfo>

CTimer1s::CTimer1s() : CTimerThread(kTickMs) {}

CTimer1s::~CTimer1s()
{
    const int id = m_timerId.exchange(0);
    if (id != 0) {
        killTimer(id);
    }
    // The receiver list goes before the timer thread: stop the ticks first.
    exitTimerThread();
}

void CTimer1s::StartTimer()
{
    initTimer(kTickMs);
    const int id = m_timerId.load();
    if (id != 0) {
        restartTimer(id, 1000);
    } else {
        m_timerId = startTimer(1000);
    }
}

void CTimer1s::preTimerRun()
{
    CMiscUtils::setThreadName(name());
}

void CTimer1s::timerEvent(int id)
{
    if (id == 0 || id != m_timerId.load()) {
        return;
    }
    notifyReceivers([](ITimer1SEvent* receiver) {
        // One failing receiver must not cost the others their tick.
        try {
            receiver->Timer1SEvent();
        } catch (const std::exception& e) {
            spdlog::error("CTimer1s receiver {} failed: {}", typeid(*receiver).name(), e.what());
        } catch (...) {
            spdlog::error("CTimer1s receiver {} failed", typeid(*receiver).name());
        }
    });
}
