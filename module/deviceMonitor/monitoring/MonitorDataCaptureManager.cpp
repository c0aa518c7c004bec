/*
 * Keeps the capture threads in a map by name, where having an entry means that capture is enabled.
 * Enabling and running are separate steps: a thread added here stays idle until the next
 * monitorSwitch(true), even when monitoring is already on. Callers and the board change message
 * both end up in the map, so each access to it takes m_mutex. Requests to detect the boards again
 * go through a class-wide flag that the receiver capture reads at the start of its cycle.
 */
#include "module/deviceMonitor/monitoring/MonitorDataCaptureManager.h"

#include "module/deviceMonitor/monitoring/DeviceDataCaptureThread.h"
#include "module/deviceMonitor/monitoring/RecvDataCaptureThread.h"
#include "runtime/message/SelfMessager.h"

#include <spdlog/spdlog.h>

MonitorDataCaptureManager::MonitorDataCaptureManager(MonitorManager* owner) : MonitorSubModelManagerBase(owner)
{
    subcribeMsg();
}

MonitorDataCaptureManager::~MonitorDataCaptureManager()
{
    // Unsubscribing comes first, so that no board change is delivered to a manager whose threads
    // are being deleted.
    unSubcribeMsg();
    std::lock_guard lock(m_mutex);
    m_threads.clear();
}

template <class Thread>
void MonitorDataCaptureManager::enableThread(const char* name, bool enable)
{
    std::lock_guard lock(m_mutex);
    auto found = m_threads.find(name);
    // Repeated requests change nothing: enabling twice keeps the existing thread object and its
    // state, and disabling an absent one is ignored.
    if (enable && found == m_threads.end()) {
        m_threads.emplace(name, std::make_unique<Thread>(this));
    } else if (!enable && found != m_threads.end()) {
        m_threads.erase(found);
    }
}

void MonitorDataCaptureManager::enableCaptureDevice(bool enable)
{
    enableThread<DeviceDataCaptureThread>(kDeviceThread, enable);
}

void MonitorDataCaptureManager::enableCaptureRecv(bool enable)
{
    enableThread<RecvDataCaptureThread>(kRecvThread, enable);
}

void MonitorDataCaptureManager::enableCaputreBoard(bool)
{
    std::lock_guard lock(m_mutex);
}

void MonitorDataCaptureManager::monitorSwitch(bool on)
{
    std::lock_guard lock(m_mutex);
    for (auto& [name, thread] : m_threads) {
        if (on) {
            thread->startThread();
        } else {
            thread->stopThread();
        }
    }
}

void MonitorDataCaptureManager::resetDetectBoardAgainFlag()
{
    std::lock_guard lock(m_mutex);
    auto found = m_threads.find(kRecvThread);
    if (found != m_threads.end() && found->second) {
        spdlog::info("MonitorDataCaptureManager::resetDetectBoardAgainFlag");
        RecvDataCaptureThread::setDetectBoardAgainFlag(true);
    }
}

void MonitorDataCaptureManager::boardChangeMsg(MonitorMessage::tagMonitorBoardChange message)
{
    // Only bit 0 counts: 0x03 passes, while 0x02 returns before the lock is taken.
    if ((message.boardChanged & 0x01) == 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    auto found = m_threads.find(kRecvThread);
    if (found != m_threads.end() && found->second) {
        spdlog::info("MonitorDataCaptureManager::boardChangeMsg");
        RecvDataCaptureThread::setDetectBoardAgainFlag(true);
    }
}

IDataCaptureBase* MonitorDataCaptureManager::captureThread(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    auto found = m_threads.find(name);
    // The map keeps ownership, so the pointer is good only until that capture is disabled or the
    // manager is destroyed.
    return found == m_threads.end() ? nullptr : found->second.get();
}

void MonitorDataCaptureManager::subcribeMsg()
{
    SelfMessager::subcribeObj<MonitorMessage::tagMonitorBoardChange>(
        MonitorMessage::getMonitorMap().at(MonitorMessage::MonitorOP_BoardChange),
        SMsgObj<MonitorMessage::tagMonitorBoardChange>{
            {1, 1}, this, [this](MonitorMessage::tagMonitorBoardChange& message) { boardChangeMsg(message); }});
}

void MonitorDataCaptureManager::unSubcribeMsg()
{
    // The topic, number pair and object repeat those of the subscription; the handler is not
    // needed here.
    SelfMessager::unSubscribe<MonitorMessage::tagMonitorBoardChange>(
        MonitorMessage::getMonitorMap().at(MonitorMessage::MonitorOP_BoardChange),
        SMsgObj<MonitorMessage::tagMonitorBoardChange>{{1, 1}, this, nullptr});
}
