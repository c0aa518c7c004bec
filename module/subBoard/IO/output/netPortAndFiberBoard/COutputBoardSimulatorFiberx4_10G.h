#pragma once

#include "module/subBoard/IO/CIOBoardSimluator.h"

#include <vector>

// The fibre card with up to four fibre ports on its C10 (board type 0x92), ten net ports a fibre;
// it accepts the firmware of its sister boards and upgrades a chip with the pack made for the
// board type the upgrade item names.
class COutputBoardSimulatorFiberx4_10G : public CFiberBoardSimulator {
public:
    COutputBoardSimulatorFiberx4_10G(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                     CDeviceSimulator* device);

    std::string name() override { return "FIBER_BOARD_SIMULATOR"; }
    // Chip 0 has bit 0 of its link byte set.
    bool isNetportLinked() override;
    bool isSupportUpgrade(ESubBoardID boardType) override;
    std::vector<SUpgradeItem> creatChipUpgradeEvent(std::vector<SUpgradeItem>& items,
                                                    const std::vector<SRkUpgradeProcessor>& selected, uint16_t cmdId,
                                                    tagSInterface& iface, CEventCreator* creator) override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;

protected:
    int32_t m_netportCntPerFiber = 10;
    std::vector<uint8_t> m_supportUpgradeBoardTypes;
};

// The fibre card with up to four fibre ports of two 5G net ports each (board type 0x96); every net
// port runs at speed code 1.
class COutputBoardSimulatorFiberx4_2x5G : public COutputBoardSimulatorFiberx4_10G {
public:
    COutputBoardSimulatorFiberx4_2x5G(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                      CDeviceSimulator* device);

    // The 10G reading, then speed code 1 on every net port (flag 2 when one changed).
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
};
