#include "module/powerModule/CPowerModuleBase.h"

#include "module/powerModule/CPowerSimulator.h"

#include <spdlog/spdlog.h>

#include <utility>

CPowerModuleBase::CPowerModuleBase(const EDeviceID& deviceId, std::string className)
    : IDifferenceTypeItem(deviceId, std::move(className))
{
    spdlog::info("vek power model start construct");
}

CPowerModuleBase::~CPowerModuleBase()
{
    std::lock_guard lock(m_powerMutex);
    m_hub = nullptr;
    for (auto& [bay, reader] : m_powerMap) {
        delete reader;
        reader = nullptr;
    }
    m_powerMap.clear();
}

uint8_t CPowerModuleBase::getDevicePowerCount()
{
    std::lock_guard lock(m_powerMutex);
    return m_powerCount;
}

void CPowerModuleBase::setDeviceSimulatorHelper(CDeviceSimulatorHelper* hub)
{
    std::lock_guard lock(m_powerMutex);
    m_hub = hub;
}

std::map<int, CPowerSimulator*> CPowerModuleBase::getPowerMap()
{
    std::lock_guard lock(m_powerMutex);
    return m_powerMap;
}

void CPowerModuleBase::setPowerBays(uint8_t count)
{
    std::lock_guard lock(m_powerMutex);
    m_powerCount = count;
    for (int bay = 0; bay < count; ++bay) {
        m_powerMap[bay] = nullptr;
    }
}
