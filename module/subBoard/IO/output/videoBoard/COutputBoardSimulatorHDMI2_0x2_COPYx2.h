#pragma once

#include "module/subBoard/IO/CIOBoardSimluator.h"

// The HDMI 2.0 output card with two outputs and two copy outputs (board type 0xB2): FPGAs on chips 0
// to 2, outputs 0 and 1 on chip 1, 2 and 3 on chip 2, the ARM on chip 3. The odd entries of the ARM's
// port list are the copies (flag bit 5). It starts at 3840 x 2160, 60 Hz.
class COutputBoardSimulatorHDMI2_0x2_COPYx2 : public CVideoOutputBoardSimulator {
public:
    COutputBoardSimulatorHDMI2_0x2_COPYx2(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                          CDeviceSimulator* device);

    void init() override;
    // Chip 0 has bits 0 to 2 of its link byte set, chips 1 and 2 bit 0.
    bool isNetportLinked() override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    // The base matching; the two output FPGAs share one block.
    EUnpackStatus matchFirmwarePack(tagSFirmwarePack* pack) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
};

// The HDMI 2.0 output card with one output and one copy (board type 0xB1): the copy x2 card without
// chip 2 and with two ports.
class COutputBoardSimulatorHDMI2_0x1_COPYx1 : public COutputBoardSimulatorHDMI2_0x2_COPYx2 {
public:
    COutputBoardSimulatorHDMI2_0x1_COPYx1(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                          CDeviceSimulator* device);

    // Chip 0 has bits 0 to 2 of its link byte set, chip 1 bit 0.
    bool isNetportLinked() override;
    // The base matching alone: the card has one output FPGA.
    EUnpackStatus matchFirmwarePack(tagSFirmwarePack* pack) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
};
