#pragma once

#include "module/subBoard/IO/CIOBoardSimluator.h"

// The DVI output card with four outputs (board type 0xA0): FPGAs on chips 0 and 1, the ARM on chip 2.
// Chip 1 reports the ports, their display-lock counters and their audio levels.
class COutputBoardSimulatorDVIx4 : public CVideoOutputBoardSimulator {
public:
    COutputBoardSimulatorDVIx4(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                               CDeviceSimulator* device);

    // Chip 0 has bits 0 and 1 of its link byte set, chip 1 bit 0.
    bool isNetportLinked() override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
};
