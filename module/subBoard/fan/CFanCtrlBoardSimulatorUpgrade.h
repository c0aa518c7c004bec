#pragma once

#include "module/base/upgrade/CFlashBoardFwUpgrade.h"

// The firmware upgrade of a fan-control board's ARM chip: the flash upgrade of card chips, with its
// frames on the FPGA's SPI channel. While it writes, no fan control frame reaches any fan-control
// board and the per-second board detection pauses; both resume when it ends, whether it succeeded
// or not.
class CFanCtrlBoardSimulatorUpgrade : public CFlashBoardFwUpgrade {
public:
    CFanCtrlBoardSimulatorUpgrade(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack, uint16_t cmdId,
                                  tagSInterface& iface, CEventCreator* creator);
    ~CFanCtrlBoardSimulatorUpgrade() override;

    void upgrade() override;
    void updateUpgradeTime(uint32_t length) override { CFlashBoardFwUpgrade::updateUpgradeTime(length); }

private:
    // Lets control frames and board detection go again.
    static void resumeFanControl();
};
