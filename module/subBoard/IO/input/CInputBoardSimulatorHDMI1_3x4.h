#pragma once

#include "module/subBoard/IO/input/CInputBoardSimulator.h"

// The input card with four HDMI 1.3 inputs (board type 0x11): one FPGA reports
// every port with its signal, HDCP state and embedded audio.
class CInputBoardSimulatorHDMI1_3x4 : public CInputBoardSimulator {
public:
    CInputBoardSimulatorHDMI1_3x4(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                  CDeviceSimulator* device);

    bool isNetportLinked() override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
};
