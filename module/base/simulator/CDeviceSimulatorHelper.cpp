#include "module/base/simulator/CDeviceSimulatorHelper.h"

#include "module/boot/CDeviceBootManger.h"

#include <spdlog/spdlog.h>

// Stand-in: the device model has no parameter objects yet.
CDeviceSimulatorHelper::CDeviceSimulatorHelper() : m_bootManager(new CDeviceBootManger) {}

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

// --- FPGA answer handlers ---
void CDeviceSimulatorHelper::setRcvTransparentAddress(EFrameChannelType channel, const tagSInterface& from)
{
    std::lock_guard<std::mutex> lock(m_rcvTransparentMutex);
    m_rcvTransparentChannel = channel;
    m_rcvTransparentInterface = from;
}

EFrameChannelType CDeviceSimulatorHelper::getRcvTransparentAddress(tagSInterface& from) const
{
    std::lock_guard<std::mutex> lock(m_rcvTransparentMutex);
    from = m_rcvTransparentInterface;
    return m_rcvTransparentChannel;
}

// Stand-in: see the header.
void CDeviceSimulatorHelper::dealIpcStatusChange(int step)
{
    spdlog::debug("{}::{} step={}", "CDeviceSimulatorHelper", "dealIpcStatusChange", step);
    if (step == 0) {
        m_ipcStatusChangeOpen = true;
    } else if (m_ipcStatusChangeOpen.exchange(false)) {
        ++m_ipcStatusChangeRounds;
    }
}
// --- end ---
