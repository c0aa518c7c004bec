#pragma once

#include "module/base/upgrade/CFlashBoardFwUpgrade.h"

// The upgrade event of a chip of the HDMI 2.0 / DisplayPort 1.2 input cards (0x12 and 0x32): the flash upgrade of card
// chips, with the time estimate of the event base.
class CHDMI2_0X2_DP1_2X2FwUpgrade : public CFlashBoardFwUpgrade {
public:
    using CFlashBoardFwUpgrade::CFlashBoardFwUpgrade;
    void updateUpgradeTime(uint32_t length) override;
};
