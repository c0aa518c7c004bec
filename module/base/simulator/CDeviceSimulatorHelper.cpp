#include "module/base/simulator/CDeviceSimulatorHelper.h"

#include "module/boot/CDeviceBootManger.h"
#include "module/og/outputGroup/COutputGroupManger.h"

#include <spdlog/spdlog.h>

// Stand-in: the device model has no parameter objects yet.
CDeviceSimulatorHelper::CDeviceSimulatorHelper()
    : m_bootManager(new CDeviceBootManger), m_ogManager(std::make_unique<COutputGroupManger>())
{
}

CDeviceSimulatorHelper::~CDeviceSimulatorHelper()
{
    delete m_bootManager;
}

bool CDeviceSimulatorHelper::loadParam()
{
    return true;
}

CDeviceBootManger* CDeviceSimulatorHelper::getDeviceBootManger()
{
    return m_bootManager;
}

void CDeviceSimulatorHelper::SetDeviceParamReady(int bReady)
{
    spdlog::info("{}::{}, bReady={}", "CDeviceSimulatorHelper", "SetDeviceParamReady", bReady);
    m_bDeviceParamReady = bReady != 0;
}

COutputGroupManger* CDeviceSimulatorHelper::getOgManger()
{
    return m_ogManager.get();
}
