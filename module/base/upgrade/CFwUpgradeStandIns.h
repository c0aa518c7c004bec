#pragma once

#include "module/base/upgrade/CFlashBoardFwUpgrade.h"

// STAND-INS until the upgrades of the main board's programs, the front board and the main board's
// ARM chip land: the upgrade events that the boards create for them. Each keeps what it was created
// with; asked to upgrade, it records the request in CStandInRequests, flashes nothing and ends with
// result 2 (failed) at 100 %, reported, so no chip is ever reported upgraded. Each is replaced in
// place by the real class of its name, and this file goes with the last of them.

// The front board's package.
class CRKFrontBoardUpgrade : public CFwUpgradeBase {
public:
    using CFwUpgradeBase::CFwUpgradeBase;
    void upgrade() override;
};

// The main program's package.
class CRKMainFwUpgrade : public CFwUpgradeBase {
public:
    using CFwUpgradeBase::CFwUpgradeBase;
    void upgrade() override;
};

// The web application's package.
class CWEBUpgrade : public CFwUpgradeBase {
public:
    using CFwUpgradeBase::CFwUpgradeBase;
    void upgrade() override;
};

// The main board's ARM chip, flashed like a card chip.
class CMianBoardArmChipUpgrade : public CFlashBoardFwUpgrade {
public:
    using CFlashBoardFwUpgrade::CFlashBoardFwUpgrade;
    void upgrade() override;
};
