#pragma once

#include "module/base/upgrade/CFlashBoardFwUpgrade.h"

// The upgrade event of a chip of the HDBaseT input card (0x36): the flash upgrade of card chips, with
// the time estimate of the event base.
class CHDBaseTx4FwUpgrade : public CFlashBoardFwUpgrade {
public:
    using CFlashBoardFwUpgrade::CFlashBoardFwUpgrade;
    void updateUpgradeTime(uint32_t length) override;
};
