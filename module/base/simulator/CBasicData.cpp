#include "module/base/simulator/CBasicData.h"

CBasicData::FunctionSupport CBasicData::GetFunctionSupportFlag()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_functionSupport;
}

void CBasicData::SetFunctionSupportFlag(const FunctionSupport& flags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_functionSupport = flags;
}

uint16_t CBasicData::GetRealTimeChangeFlag()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_realTimeChangeFlag;
}

void CBasicData::SetRealTimeChangeFlag(uint16_t flags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_realTimeChangeFlag = flags;
}

int CBasicData::GetFunctionSwitchFlag()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_functionSwitchFlag;
}

void CBasicData::SetFunctionSwitchFlag(int flags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_functionSwitchFlag = flags;
}

bool CBasicData::getUDiskConnectInfo(EUSBID id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return id == USBID_1 ? m_uDisk1 : id == USBID_2 ? m_uDisk2 : false;
}

void CBasicData::setUDiskConnectInfo(EUSBID id, bool connected)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id == USBID_1) {
        m_uDisk1 = connected;
    } else if (id == USBID_2) {
        m_uDisk2 = connected;
    }
}

std::string CBasicData::GetDeviceName()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deviceName;
}

void CBasicData::SetDeviceName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deviceName = name;
}

CBasicData::NetWork CBasicData::GetDeviceNetWork()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_netWork;
}

void CBasicData::SetDeviceNetWork(const NetWork& netWork)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_netWork = netWork;
}
