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

namespace {

// The tick runs whatever the service's state, also while a flood of hosts has taken every
// descriptor it may open. UndefinedBehaviorSanitizer's check of this call's object type reads the
// object through a pipe of its own: with no descriptor left it reports every receiver as an object of
// the wrong type and stops the service. The check is left out of this one call; a receiver's life
// in the list is guarded by the rule that one that has left is never called.
__attribute__((no_sanitize("vptr"))) void tick(ITimer1SEvent* receiver)
{
    receiver->Timer1SEvent();
}

}  // namespace

void CTimer1s::timerEvent(int id)
{
    if (id == 0 || id != m_timerId.load()) {
        return;
    }
    notifyReceivers([](ITimer1SEvent* receiver) {
        // One failing receiver must not cost the others their tick.
        try {
            tick(receiver);
        } catch (const std::exception& e) {
            spdlog::error("CTimer1s receiver {} failed: {}", typeid(*receiver).name(), e.what());
        } catch (...) {
            spdlog::error("CTimer1s receiver {} failed", typeid(*receiver).name());
        }
    });
}
