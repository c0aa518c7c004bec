/*
 * The qualified call picks CFwUpgradeBase's estimate, whatever the flash class in between defines.
 */
#include "module/subBoard/IO/input/CHDMI2_0X2_DP1_2X2FwUpgrade.h"

void CHDMI2_0X2_DP1_2X2FwUpgrade::updateUpgradeTime(uint32_t length)
{
    CFwUpgradeBase::updateUpgradeTime(length);
}
