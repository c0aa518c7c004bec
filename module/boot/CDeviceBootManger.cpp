#include "module/boot/CDeviceBootManger.h"

#include "runtime/log/CLog.h"

void CDeviceBootManger::setDeviceStartupStepInfo(EDeviceStartupStep step, tagEReturnStatus status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (step == m_step && status == m_status) {
        return;
    }
    m_step = step;
    m_status = status;
    CLog::app_info("setDevicesStartUpStepStatus, step:{}, status:{}", int(step), int(status));
}

EDeviceStartupStep CDeviceBootManger::getStep()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_step;
}

tagEReturnStatus CDeviceBootManger::getStatus()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}
