/*
 * Holds the start-up state of the device and tells a waiting thread when the step changes. Step,
 * statuses and progress are guarded by m_stateMutex; the change flag, the stop flag and the
 * start-up count by m_changeMutex; the timer by m_timerMutex. A new step or step status raises the
 * change flag, which waitUtilStartupInfoPush() consumes, while a change of overall status or
 * progress wakes nobody. pushDataToHost() sends a copy of the current state.
 */
#include "module/boot/CDeviceBootManger.h"

#include "module/boot/CDetect0080.h"
#include "module/boot/CDeviceParamReadyTimer.h"
#include "runtime/log/CLog.h"

#include <spdlog/spdlog.h>

CDeviceBootManger::CDeviceBootManger(CDeviceSimulatorHelper* hub) : m_hub(hub) {}

CDeviceBootManger::~CDeviceBootManger()
{
    // Taken so that the timer is not destroyed while setDeviceParamReadyAfter() is creating or
    // arming it.
    std::lock_guard lock(m_timerMutex);
    m_paramReadyTimer.reset();
}

void CDeviceBootManger::setDeviceStartupStepInfo(EDeviceStartupStep step, tagEReturnStatus status)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Repeating the current step and status is not news: it is neither logged nor signalled.
    if (step == m_step && status == m_status) {
        return;
    }
    m_step = step;
    m_status = status;
    CLog::app_info("setDevicesStartUpStepStatus, step:{}, status:{}", int(step), int(status));
    {
        // Lock order is m_stateMutex, then m_changeMutex. Taking them the other way round
        // elsewhere could deadlock.
        std::lock_guard<std::mutex> change(m_changeMutex);
        m_changeFlag = true;
    }
    m_changed.notify_one();
}

EDeviceStartupStep CDeviceBootManger::getDeviceStartupStep()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_step;
}

tagEReturnStatus CDeviceBootManger::getDeviceStartupStepStatus()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_status;
}

void CDeviceBootManger::setDeviceStartupStatus(tagEReturnStatus status)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_startupStatus = status;
}

tagEReturnStatus CDeviceBootManger::getDeviceStartupStatus()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_startupStatus;
}

void CDeviceBootManger::setDeviceStartupProgress(unsigned short progress)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_progress = progress;
    spdlog::info("CDeviceBootManger::setDeviceStartupProgress {}", progress);
}

unsigned short CDeviceBootManger::getDeviceStartupProgress()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_progress;
}

void CDeviceBootManger::pushDataToHost(EUploadMethod method)
{
    // The upload's constructor reads this object through its locking getters, so m_stateMutex must
    // not be held here.
    IDataToHost::pushSharedPtrToHost({std::make_shared<CUpload0080>("CUpload0080", this)}, method);
}

// Waits up to one second and returns whether the step changed since the last call. The flag is no
// counter: two changes before a call give a single true.
bool CDeviceBootManger::waitUtilStartupInfoPush()
{
    std::unique_lock<std::mutex> lock(m_changeMutex);
    // The condition is tested before sleeping, so a change made earlier returns at once. After a
    // stop, calls no longer block until resumeStartupWait().
    m_changed.wait_for(lock, std::chrono::seconds(1), [this] { return m_changeFlag || m_stopped; });
    // Read apart from the stop flag, so a change still pending at a stop is reported.
    const bool news = m_changeFlag;
    m_changeFlag = false;
    return news;
}

void CDeviceBootManger::stopStartupWait()
{
    {
        std::lock_guard<std::mutex> lock(m_changeMutex);
        m_stopped = true;
    }
    m_changed.notify_all();
}

// Lets waits block again and counts one more start-up. The change flag is left alone, so a change
// made during the stop reaches the next wait.
void CDeviceBootManger::resumeStartupWait()
{
    std::lock_guard<std::mutex> lock(m_changeMutex);
    m_stopped = false;
    ++m_startupCount;
}

unsigned CDeviceBootManger::getStartupCount()
{
    std::lock_guard<std::mutex> lock(m_changeMutex);
    return m_startupCount;
}

bool CDeviceBootManger::isStartupWaitStopped()
{
    std::lock_guard<std::mutex> lock(m_changeMutex);
    return m_stopped;
}

void CDeviceBootManger::setDeviceParamReadyAfter(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_timerMutex);
    // The timer is created on first use and kept; later calls arm the same one again.
    if (!m_paramReadyTimer) {
        m_paramReadyTimer = std::make_unique<CDeviceParamReadyTimer>(m_hub);
    }
    m_paramReadyTimer->armAfter(delay);
}
