/*
 * Forwards the upgrade time update to CFwUpgradeBase with length unchanged.
 */
#include "module/subBoard/IO/input/CHDBaseTx4FwUpgrade.h"

void CHDBaseTx4FwUpgrade::updateUpgradeTime(uint32_t length)
{
    CFwUpgradeBase::updateUpgradeTime(length);
}
