#include "module/base/simulator/CDeviceSimulator.h"

#include "module/base/simulator/CDeviceSimulatorHelper.h"

CDeviceSimulator::CDeviceSimulator() : m_helper(std::make_unique<CDeviceSimulatorHelper>()) {}

CDeviceSimulator::~CDeviceSimulator() = default;

CDeviceSimulator* CDeviceSimulator::getInstance()
{
    static CDeviceSimulator instance;
    return &instance;
}

CDeviceSimulatorHelper* CDeviceSimulator::getDeviceSimulatorHelper()
{
    return m_helper.get();
}
