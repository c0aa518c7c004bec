#pragma once

#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"

// The RJ45 card with 8 net ports (board type 0x8e): an A10 (chip 0), a C10 with the ports (chip 1)
// and an ARM (chip 2).
class COutputBoardSimulatorRJ45x8 : public CNetportBoardSimulator {
public:
    COutputBoardSimulatorRJ45x8(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                CDeviceSimulator* device);

    // Chip 0 has bits 0 and 1 of its link byte set, chip 1 bit 0.
    bool isNetportLinked() override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
};

// The RJ45 card with 8 net ports at 5G (board type 0x91): a C10 with the ports (chip 0) and an ARM.
class COutputBoardSimulatorRJ45x8_5G : public CNetportBoardSimulator {
public:
    COutputBoardSimulatorRJ45x8_5G(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                   CDeviceSimulator* device);

    // Chip 0 has bit 0 of its link byte set.
    bool isNetportLinked() override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
};
