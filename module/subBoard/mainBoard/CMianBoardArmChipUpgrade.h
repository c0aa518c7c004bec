#pragma once

#include "module/base/upgrade/CFlashBoardFwUpgrade.h"

// Upgrade of the main board's ARM chip: the flash upgrade of a card chip, with every low-speed
// upgrade frame sent to the ARM chip over I2C bus 7 and board detection paused while it runs.
class CMianBoardArmChipUpgrade : public CFlashBoardFwUpgrade {
public:
    CMianBoardArmChipUpgrade(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack, uint16_t cmdId,
                             tagSInterface& iface, CEventCreator* creator);
    ~CMianBoardArmChipUpgrade() override;

    void upgrade() override;
    void updateUpgradeTime(uint32_t length) override;
};
