#pragma once

#include "module/base/upgrade/CFwUpgradeBase.h"

// STAND-INS until the upgrade module lands: the upgrade events that the cards create. Each keeps
// what it was created with; asked to upgrade, it records the request in CStandInRequests, flashes
// nothing and ends with result 2 (failed), so no chip is ever reported upgraded. Each is replaced in
// place by the real class of its name, and this file goes with the last of them.

// Erase, write and CRC check of a card chip's flash.
class CFlashBoardFwUpgrade : public CFwUpgradeBase {
public:
    using CFwUpgradeBase::CFwUpgradeBase;
    void upgrade() override;
};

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
