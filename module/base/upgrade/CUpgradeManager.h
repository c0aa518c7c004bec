#pragma once

// Runs firmware upgrades of the cards and of the programs.
class CUpgradeManager {
public:
    CUpgradeManager();
    virtual ~CUpgradeManager();

    // True while an upgrade of the front panel is running.
    bool isFontPanelUpgrading();
};
