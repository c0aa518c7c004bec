#pragma once

#include "module/subBoard/IO/input/CInputBoardSimulator.h"

#include <set>

// The analogue input cards: four VGA inputs (board type 0x20), two VGA and two
// CVBS inputs (0x21) or four CVBS inputs (0x22). The main FPGA reports the
// ports and their kinds; a decoder chip per input (chips 1 to 4) reports the
// phase adjustment of its VGA input, which the card hands to the port and
// pushes to the hosts.
class CInputBoardSimulatorVGAOrCVBS : public CInputBoardSimulator {
public:
    // The most port records a main-FPGA record may announce.
    static constexpr uint8_t kMaxPortRecords = 6;

    CInputBoardSimulatorVGAOrCVBS(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                  CDeviceSimulator* device);

    bool isNetportLinked() override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    EUnpackStatus matchFirmwarePack(tagSFirmwarePack* pack) override;

private:
    std::set<ESubBoardChangeFlag> updateMainFpga(const F2A::tagSBoardInfo& record);
    void updateDecoder(const F2A::tagSBoardInfo& record);
};
