#pragma once

#include "module/subBoard/IO/input/CInputBoardSimulator.h"

#include <cstdint>
#include <map>

// The input card with four HDMI 1.3 inputs on two FPGAs of two ports each
// (board type 0x38). Its ports sit on exchange channels 0, 1, 4 and 5, and
// the card is linked only while both FPGAs are.
class CInputBoardSimulatorHDMI1p3x8_4_IN : public CInputBoardSimulator {
public:
    CInputBoardSimulatorHDMI1p3x8_4_IN(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                       CDeviceSimulator* device);

    bool isNetportLinked() override;
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& record) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    bool updateAllPortIdx() override;
    // A block matched for one of the two FPGAs serves both.
    EUnpackStatus matchFirmwarePack(tagSFirmwarePack* pack) override;

protected:
    // Two ports on each FPGA.
    std::map<uint8_t, uint8_t> chipPortsWhenComplete() const override;
};
