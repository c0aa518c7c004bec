#pragma once

#include "module/base/upgrade/CFwUpgradeBase.h"

// STAND-IN until the preview card's program upgrade lands: the upgrade event of the card's RK3588
// program. Asked to upgrade, it records the request in CStandInRequests, sends nothing to the card
// and ends with result 2 (failed), so the program is never reported upgraded. Replaced in place by
// the class of this name.
class CRKPreviewBoardUpgrade : public CFwUpgradeBase {
public:
    using CFwUpgradeBase::CFwUpgradeBase;
    void upgrade() override;
};
