#pragma once

#include "module/subBoard/IO/input/CInputBoardSimulator.h"

// The input card with six HDMI 1.3 inputs (board type 0x31): FPGA 0 reports
// the ports, FPGA 2 measures their embedded audio. It needs a double-4K input slot.
class CInputBoardSimulatorHDMI1p3x6 : public CInputBoardSimulator {
public:
    CInputBoardSimulatorHDMI1p3x6(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                  CDeviceSimulator* device);

    bool checkSlot() override;
    bool isNetportLinked() override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    // The base numbering, then the sixth port (board index 5) on exchange channel 6.
    bool updateAllPortIdx() override;
};
