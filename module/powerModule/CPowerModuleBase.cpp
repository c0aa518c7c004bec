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

bool CPowerModuleBase::refreshPowerStatus()
{
    return true;
}

std::map<PowerID, bool> CPowerModuleBase::getPowerConnected()
{
    std::map<PowerID, bool> connected;
    for (PowerID bay = 0; bay < getDevicePowerCount(); ++bay) {
        connected[bay] = false;
    }
    return connected;
}

std::map<PowerID, uint16_t> CPowerModuleBase::getPowerSupply()
{
    std::map<PowerID, uint16_t> supply;
    for (PowerID bay = 0; bay < getDevicePowerCount(); ++bay) {
        supply[bay] = 0;
    }
    return supply;
}

std::map<PowerID, tagSDeviceFanData> CPowerModuleBase::getPowerFanSpeed()
{
    return {};
}

std::map<PowerID, std::map<powerTemperaturePoint, float>> CPowerModuleBase::getPowerTemperature()
{
    std::map<PowerID, std::map<powerTemperaturePoint, float>> temperatures;
    for (PowerID bay = 0; bay < getDevicePowerCount(); ++bay) {
        temperatures[bay] = {};
    }
    return temperatures;
}

uint8_t CPowerModuleBase::getDevicePowerOnMode()
{
    std::lock_guard lock(m_powerMutex);
    return m_powerOnMode;
}

void CPowerModuleBase::setDevicePowerOnMode(uint8_t mode)
{
    std::lock_guard lock(m_powerMutex);
    m_powerOnMode = mode;
}
