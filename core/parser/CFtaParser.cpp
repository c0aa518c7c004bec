#include "core/parser/CFtaParser.h"

#include "core/interface/CBaseFrame.h"

#include <atomic>

namespace {
// Read on the timer thread; filled once by the composition root.
std::atomic<CFtaParser::BoardTimeOutHook> g_boardTimeOutHook{nullptr};
}  // namespace

CFtaParser* CFtaParser::getInstance()
{
    // The time-out works on the device model from the timer thread: the device
    // is made first so that it is destroyed after the parser at exit.
    static CDeviceSimulator* device = CBaseFrame::getDeviceSimulator();
    (void)device;
    static CFtaParser instance;
    return &instance;
}

void CFtaParser::releaseInstance() {}

CFtaParser::CFtaParser(int tickMs) : CTimerThread(tickMs) {}

CFtaParser::~CFtaParser()
{
    // No tick may run while the parser's members go away.
    exitTimerThread();
}

void CFtaParser::startBoardTimeOutTimer(int ms)
{
    std::lock_guard<std::mutex> lock(m_timerIdMutex);
    if (m_boardTimeOutTimerId == 0) {
        m_boardTimeOutTimerId = startTimer(ms);
    } else {
        restartTimer(m_boardTimeOutTimerId, ms);
    }
}

void CFtaParser::stopBoardTimeOutTimer()
{
    std::lock_guard<std::mutex> lock(m_timerIdMutex);
    if (m_boardTimeOutTimerId != 0) {
        stopTimer(m_boardTimeOutTimerId);
    }
}

void CFtaParser::timerEvent(int id)
{
    if (id == 0 || id != m_boardTimeOutTimerId) {
        return;
    }
    onBoardTimeOut();
}

CFtaParser::BoardTimeOutHook CFtaParser::setBoardTimeOutHook(BoardTimeOutHook hook)
{
    return g_boardTimeOutHook.exchange(hook, std::memory_order_acq_rel);
}

void CFtaParser::onBoardTimeOut()
{
    if (BoardTimeOutHook hook = g_boardTimeOutHook.load(std::memory_order_acquire)) {
        hook();
    }
}
