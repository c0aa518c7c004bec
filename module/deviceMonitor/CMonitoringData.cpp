#include "module/deviceMonitor/CMonitoringData.h"

#include "module/base/simulator/CStandInRequests.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"

void CMonitoringData::UpdateLastState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_last = m_current;
}

uint32_t CMonitoringData::GetDeviceTempState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last.deviceTempState;
}

std::map<uint8_t, CMonitoringData::PowerState> CMonitoringData::GetDevicePowerState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last.powerState;
}

bool CMonitoringData::GetDevicePowerOnByPlugging()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last.powerOnByPlugging;
}

CMonitoringData::SMainBoardState CMonitoringData::GetDeviceMainBoardState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last.mainBoard;
}

std::vector<CMonitoringData::SFanState> CMonitoringData::GetDeviceFanState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last.fans;
}

std::map<uint8_t, std::pair<uint64_t, uint64_t>> CMonitoringData::getSpecialFileMonitoringState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last.specialFiles;
}

std::map<uint8_t, std::map<uint8_t, float>> CMonitoringData::GetDevicePowerTemp()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last.powerTemp;
}

void CMonitoringData::setCurrentStateForTesting(const SState& state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current = state;
}

void CMonitoringData::updateBackgroundStorageSize()
{
    CStandInRequests::record("CMonitoringData::updateBackgroundStorageSize");
}

uint64_t CMonitoringData::getBackgroundRemainSize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_backgroundRemain;
}

void CMonitoringData::setBackgroundRemainSizeForTesting(uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_backgroundRemain = bytes;
}

void CMonitoringData::updateManualBackupStorageSize()
{
    CStandInRequests::record("CMonitoringData::updateManualBackupStorageSize");
}

void CMonitoringData::updateOsdPicStorageSize()
{
    getOsdPicRemainSize();
}

uint64_t CMonitoringData::getOsdPicRemainSize()
{
    const int64_t measured = COutputGroupOsdPicture::getAllOsdImageFileSize();
    const uint64_t used = measured > 0 ? static_cast<uint64_t>(measured) : 0;
    const uint64_t remaining = used > kOsdPicStorageLimit ? 0 : kOsdPicStorageLimit - used;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current.specialFiles[kOsdPicFileKind] = {used, remaining};
    return remaining;
}
