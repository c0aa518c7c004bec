#pragma once

#include "module/subBoard/IO/input/CInputBoardSimulator.h"

// The input card with four 3G-SDI inputs (board type 0x16): one FPGA reports
// every port.
class CInputBoardSimulator3GSDIx4 : public CInputBoardSimulator {
public:
    CInputBoardSimulator3GSDIx4(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                CDeviceSimulator* device);

    bool isNetportLinked() override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
};
