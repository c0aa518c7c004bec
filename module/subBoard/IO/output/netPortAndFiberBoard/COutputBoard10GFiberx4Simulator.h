#pragma once

#include "module/subBoard/IO/CIOBoardSimluator.h"

// The 10G fibre card with four fibre ports of ten net ports each (board type 0x8f): chip 0 holds a
// link, chip 1 reports the ports, chip 2 is an ARM.
class COutputBoard10GFiberx4Simulator : public CFiberBoardSimulator {
public:
    static constexpr uint8_t kFiberPorts = 4;
    static constexpr uint8_t kNetportsPerFiber = 10;

    COutputBoard10GFiberx4Simulator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                    CDeviceSimulator* device);

    std::string name() override { return "FIBER_BOARD_SIMULATOR"; }
    // Chip 0 has bits 0 and 1 of its link byte set, chip 1 bit 0.
    bool isNetportLinked() override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
};
