#include "module/base/simulator/CSecurityData.h"

CSecurityData::AccountPassword CSecurityData::GetDeviceUserAccountPassword()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accountPassword;
}

void CSecurityData::SetDeviceUserAccountPassword(const AccountPassword& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accountPassword = record;
}

CSecurityData::SerialNum CSecurityData::GetSerialNum()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serialNum;
}

void CSecurityData::SetSerialNum(const SerialNum& serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_serialNum = serial;
}

std::tm CSecurityData::GetCurrentTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm broken{};
    localtime_r(&now, &broken);
    return broken;
}
