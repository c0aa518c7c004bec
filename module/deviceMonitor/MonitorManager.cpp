/*
 * Builds the sub-managers of device monitoring, passes switch messages on to capture and analysis,
 * and runs a one-shot thread that turns the receiver capture back on after a pause. init must run
 * first: it creates the sub-managers and then subscribes, and until then the route getters leave
 * the caller's map as it is. The last switch message is kept in m_lastSwitch, which decides
 * whether a pause is allowed. startTimer and stopTimer share one thread, with m_timerMutex
 * guarding its stop flag.
 */
#include "module/deviceMonitor/MonitorManager.h"

#include "module/deviceMonitor/monitoring/MonitorDataAnlyzeManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataCaptureManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataHandingManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataStorageManager.h"
#include "module/deviceMonitor/monitoring/MonitorNetworkInterface.h"
#include "runtime/message/SelfMessager.h"

#include <spdlog/spdlog.h>

#include <chrono>

namespace {
const std::string& switchTopic()
{
    return MonitorMessage::getMonitorMap().at(MonitorMessage::MonitorOP_Switch);
}
}  // namespace

MonitorManager::MonitorManager() = default;

MonitorManager::~MonitorManager()
{
    // No switch message may arrive, and no restart timer may run, while the
    // sub-managers they reach are going.
    unSubcribeMsg();
    stopTimer();
    // The check thread's passes read the storage, which goes before the analysis manager.
    if (m_analyzeManager) {
        m_analyzeManager->monitorSwitch(false);
    }
    // Left to themselves the members would go in reverse order of declaration, analysis first and
    // capture last; the explicit resets fix the opposite order.
    m_captureManager.reset();
    m_handingManager.reset();
    m_storageManager.reset();
    m_networkInterface.reset();
    m_analyzeManager.reset();
}

void MonitorManager::init()
{
    m_captureManager = std::make_unique<MonitorDataCaptureManager>(this);
    m_handingManager = std::make_unique<MonitorDataHandingManager>(this);
    m_storageManager = std::make_unique<MonitorDataStorageManager>(this);
    m_analyzeManager = std::make_unique<MonitorDataAnlyzeManager>(this);
    m_networkInterface = std::make_unique<MonitorNetworkInterface>(this);
    // Subscribed last, so that a switch message finds all the sub-managers in place.
    subcribeMsg();
}

void MonitorManager::getHttpApiGetInterfaces(MonitorHttpRouteMap& routes)
{
    if (m_networkInterface) {
        routes = m_networkInterface->getHttpApiGetInterfaces();
    }
}

void MonitorManager::getHttpApiPostInterfaces(MonitorHttpRouteMap& routes)
{
    if (m_networkInterface) {
        routes = m_networkInterface->getHttpApiPostInterfaces();
    }
}

void MonitorManager::monitorSwitchFun(MonitorMessage::tagMonitorSwitch message)
{
    spdlog::info("{} switch flag: {} enableCaptureRecv: {} enableCaptureDevice: {} enableCaputreBoard: {}",
                 "monitorSwitchFun", message.switchFlag, message.enableCaptureRecv, message.enableCaptureDevice,
                 message.enableCaputreBoard);
    // A pending restart is cancelled before the capture is switched off; otherwise its thread
    // could turn the receiver capture on again afterwards.
    if (message.switchFlag == 0) {
        stopTimer();
        if (m_captureManager) {
            m_captureManager->resetDetectBoardAgainFlag();
        }
    }
    if (m_captureManager) {
        m_captureManager->enableCaptureRecv(message.enableCaptureRecv != 0);
        m_captureManager->enableCaptureDevice(message.enableCaptureDevice != 0);
        m_captureManager->enableCaputreBoard(message.enableCaputreBoard != 0);
        m_captureManager->monitorSwitch(message.switchFlag != 0);
    }
    if (m_analyzeManager) {
        m_analyzeManager->monitorSwitch(message.switchFlag != 0);
    }
    // A pause does not alter this record, so a second stopRcvCaputreAndRestart during the pause
    // still passes its check and starts the delay anew.
    m_lastSwitch = message;
}

void MonitorManager::stopRcvCaputreAndRestart(int delayMs)
{
    if (!m_captureManager || m_lastSwitch.switchFlag == 0 || m_lastSwitch.enableCaptureRecv == 0) {
        return;
    }
    // The old timer goes first: its thread could otherwise switch the capture on again after the
    // next line, and startTimer would destroy a thread that is still joinable, which ends the
    // program.
    stopTimer();
    m_captureManager->enableCaptureRecv(false);
    startTimer(delayMs);
}

void MonitorManager::startTimer(int delayMs)
{
    {
        // stopTimer leaves the flag set; without this reset the new thread would give up at once.
        std::lock_guard lock(m_timerMutex);
        m_timerStop = false;
    }
    m_timerRunning = true;
    m_restartTimer = std::make_unique<std::thread>([this, delayMs] {
        std::unique_lock lock(m_timerMutex);
        // A fixed deadline keeps early wake-ups from lengthening the delay. With a delay of 0 or
        // less the restart follows at once, unless a stop was already asked for.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
        const bool stopped = m_timerCondition.wait_until(lock, deadline, [this] { return m_timerStop; });
        if (!stopped) {
            // The mutex is still held here, so stopTimer waits until both calls are done.
            m_captureManager->enableCaptureRecv(true);
            m_captureManager->monitorSwitch(true);
        }
        m_timerRunning = false;
    });
}

// Must not be called on the restart thread, which would then join itself.
void MonitorManager::stopTimer()
{
    if (!m_restartTimer) {
        return;
    }
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the thread's
        // check of the flag and its sleep.
        std::lock_guard lock(m_timerMutex);
        m_timerStop = true;
    }
    m_timerCondition.notify_all();
    if (m_restartTimer->joinable()) {
        m_restartTimer->join();
    }
    m_restartTimer.reset();
}

void MonitorManager::subcribeMsg()
{
    SelfMessager::subcribeObj<MonitorMessage::tagMonitorSwitch>(
        switchTopic(),
        SMsgObj<MonitorMessage::tagMonitorSwitch>{
            {1, 1}, this, [this](MonitorMessage::tagMonitorSwitch& message) { monitorSwitchFun(message); }});
}

void MonitorManager::unSubcribeMsg()
{
    SelfMessager::unSubscribe<MonitorMessage::tagMonitorSwitch>(
        switchTopic(), SMsgObj<MonitorMessage::tagMonitorSwitch>{{1, 1}, this, nullptr});
}

MonitorManager* createMonitorManager()
{
    auto* manager = new MonitorManager;
    manager->init();
    return manager;
}

// Takes back the ownership that createMonitorManager gave to the caller; null is allowed.
void deleteMonitorManager(MonitorManager* manager)
{
    delete manager;
}
