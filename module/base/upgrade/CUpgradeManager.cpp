#include "module/base/upgrade/CUpgradeManager.h"

// Stand-in: no upgrade can run yet, so the front panel is never being upgraded.
CUpgradeManager::CUpgradeManager() = default;
CUpgradeManager::~CUpgradeManager() = default;

bool CUpgradeManager::isFontPanelUpgrading()
{
    return false;
}
