#include "module/base/simulator/CDeviceSimulatorHelper.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/boot/CDeviceBootManger.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
// Device answers' objects.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CSecurityData.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/dualMachine/CDualMachineHoStandby.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

namespace {
std::string productName(EDeviceID id)
{
    switch (id) {
        case EDeviceID::Moraine: return "Moraine";
        case EDeviceID::Tessel: return "Tessel";
        case EDeviceID::Quillon: return "Quillon";
        case EDeviceID::Larkin: return "Larkin";
        default: return "P";
    }
}
}  // namespace

// Stand-in: the device model has no parameter objects yet.
CDeviceSimulatorHelper::CDeviceSimulatorHelper(CDeviceSimulator* device)
    : m_device(device),
      m_storeDir((device != nullptr ? device->getStoreDir() : std::string()) + "/" +
                 productName(CDifferenceTypeFactory::getNowDeviceIDByJson())),
      m_bootManager(new CDeviceBootManger),
      // Device answers' objects.
      m_basicData(std::make_unique<CBasicData>()),
      m_securityData(std::make_unique<CSecurityData>()),
      m_monitoringData(std::make_unique<CMonitoringData>()),
      m_ogManger(std::make_unique<COutputGroupManger>()),
      m_dualMachineHoStandby(std::make_unique<CDualMachineHoStandby>()),
      m_armToFpgaFrame(std::make_unique<CArmToFpgaFrame>(this, "CArmToFpgaFrame"))
{
}

CDeviceSimulatorHelper::~CDeviceSimulatorHelper()
{
    delete m_bootManager;
}

void CDeviceSimulatorHelper::Frame0AUpdateData(const std::list<std::shared_ptr<SFrameWrapper>>& frames)
{
    if (m_device != nullptr) {
        m_device->Frame0AUpdateData(frames);
    }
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
