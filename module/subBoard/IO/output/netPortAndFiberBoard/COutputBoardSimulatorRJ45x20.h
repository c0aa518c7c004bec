#pragma once

#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"

#include <cstdint>
#include <map>

// The RJ45 card with 20 net ports (board type 0x84): an A10 (chip 0) that holds the links, two A7s
// (chips 1 and 2) with ten ports each, and an ARM (chip 3).
class COutputBoardSimulatorRJ45x20 : public CNetportBoardSimulator {
public:
    COutputBoardSimulatorRJ45x20(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                 CDeviceSimulator* device);

    // Chip 0 has bits 0 to 2 of its link byte set, chips 1 and 2 bit 0.
    bool isNetportLinked() override;
    // Kinds 101, 102 and 97 address chip 0 only.
    ChipGroups getChipSimulators(BetweenArmAndFpga1 selector) override;
    // The common match, then the two A7s share the packs that fitted the first of them.
    EUnpackStatus matchFirmwarePack(tagSFirmwarePack* pack) override;
    void updateChips(const F2A::tagSBoardInfo& /*record*/) override {}
    bool updateTemperature(const F2A::tagSBoardInfo& record) override;
    // Logs the flash-state bits that changed, then the common version reading.
    bool updateBoardVersion(const F2A::tagSBoardInfo& record) override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    bool updateAllPortIdx() override;

    void parseA10ChipInfo(const F2A::tagSBoardInfo& record);
    std::set<ESubBoardChangeFlag> parseA7ChipInfo(const F2A::tagSBoardInfo& record);
    std::set<ESubBoardChangeFlag> parseARMChipInfo(const F2A::tagSBoardInfo& record);

protected:
    // Ten net ports on each A7.
    std::map<uint8_t, uint8_t> chipPortsWhenComplete() const override;
};
