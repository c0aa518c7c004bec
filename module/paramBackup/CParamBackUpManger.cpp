#include "module/paramBackup/CParamBackUpManger.h"

#include <chrono>

CParamBackUpManger::CParamBackUpManger(CDeviceSimulatorHelper* hub) : m_hub(hub) {}

CParamBackUpManger::~CParamBackUpManger()
{
    {
        std::lock_guard lock(m_waitMutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    deleteThread();
}

bool CParamBackUpManger::paramToJson(nlohmann::json& /*json*/)
{
    return false;
}

bool CParamBackUpManger::loadParamFromJson(const nlohmann::json& /*json*/)
{
    return false;
}

void CParamBackUpManger::ThreadRun()
{
    // Nothing is scheduled yet: one idle second per pass, cut short when the manager goes.
    std::unique_lock lock(m_waitMutex);
    m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; });
}
