#include "module/dualMachine/CDetect01b2.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/dualMachine/CDualMachineHoStandby.h"

#include <utility>

CDetect01b2::CDetect01b2(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect01b2::doDetect()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    CDualMachineHoStandby* standby = hub != nullptr ? hub->getDualMachineHoStandby() : nullptr;
    if (standby == nullptr) {
        return 0;
    }
    const uint8_t level = standby->getBackupLevel();
    const uint8_t trigger = standby->getBackupSwitchTrigger();
    const uint8_t allScreens = standby->getIsAllOutputGroup();
    // The screen list of the screen level is kept by the role commands, which are not built
    // yet: the block lists no screen.
    const uint16_t screenCount = 0;

    uint32_t block = 0;
    if (level == DOdeV::DMHS::deviceLevel || level == DOdeV::DMHS::boardLevel) {
        block = kDeviceLevelBlock;
    } else if (level == DOdeV::DMHS::screenLevel) {
        block = kScreenLevelBlock + 2u * screenCount;
    }
    const uint32_t length = kHeadLength + block;
    if (safeGetCastData(0, length) == nullptr) {
        return 0;
    }
    putU32(0, 0xABABABAB);
    putU16(4, m_answerId);
    putU16(6, static_cast<uint16_t>(length));
    putU8(11, standby->getFuncEnable());
    putU8(12, standby->getWorkMode());
    putU8(13, level);
    putU32(14, block);
    if (block == kDeviceLevelBlock) {
        putU8(18, trigger);
    } else if (level == DOdeV::DMHS::screenLevel) {
        putU16(18, screenCount);
        putU8(20, trigger);
        putU8(21, allScreens);
    }
    return length;
}

CUpload01b2::CUpload01b2(const unsigned short& cmdId, const tagSInterface& from) : CDetect01b2("CDetect01b2")
{
    setCmdIDAndInterface(cmdId, from);
}
