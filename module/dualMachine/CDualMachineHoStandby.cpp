#include "module/dualMachine/CDualMachineHoStandby.h"

#include <spdlog/spdlog.h>

#include <mutex>

namespace DMHS = DOdeV::DMHS;

DMHS::EWorkMode CDualMachineHoStandby::getWorkMode() const
{
    std::shared_lock lock(m_mutex);
    return m_workMode;
}

DMHS::EBackEnable CDualMachineHoStandby::getFuncEnable() const
{
    std::shared_lock lock(m_mutex);
    return m_funcEnable;
}

DMHS::EBackuplevel CDualMachineHoStandby::getBackupLevel() const
{
    std::shared_lock lock(m_mutex);
    return m_backupLevel;
}

DMHS::EBackupSwitchTrigger CDualMachineHoStandby::getBackupSwitchTrigger() const
{
    std::shared_lock lock(m_mutex);
    return m_backupSwitchTrigger;
}

uint8_t CDualMachineHoStandby::getIsAllOutputGroup() const
{
    std::shared_lock lock(m_mutex);
    return m_isAllOutputGroup;
}

bool CDualMachineHoStandby::setWorkMode(DMHS::EWorkMode mode)
{
    std::unique_lock lock(m_mutex);
    if (m_workMode == mode) {
        return false;
    }
    m_workMode = mode;
    spdlog::info("CDualMachineHoStandby::setWorkMode workMode{}", static_cast<int>(mode));
    return true;
}

bool CDualMachineHoStandby::setFuncEnable(DMHS::EBackEnable enable)
{
    std::unique_lock lock(m_mutex);
    if (m_funcEnable == enable) {
        return false;
    }
    m_funcEnable = enable;
    spdlog::info("CDualMachineHoStandby::setFuncEnable backEnable{}", static_cast<int>(enable));
    return true;
}

void CDualMachineHoStandby::init()
{
    std::unique_lock lock(m_mutex);
    m_workMode = DMHS::primary;
    m_backupLevel = DMHS::screenLevel;
    m_backupSwitchTrigger = 1;
    m_funcEnable = DMHS::close;
    m_isAllOutputGroup = 1;
}
