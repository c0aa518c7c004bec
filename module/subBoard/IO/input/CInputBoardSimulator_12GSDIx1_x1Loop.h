#pragma once

#include "module/subBoard/IO/input/CInputBoardSimulator_12GSDIx2_x2Loop.h"

// The 12G-SDI input card with one input and its loop-out (board type 0x1a).
// Its link byte is kept by the link check alone, not by the port decoder.
class CInputBoardSimulator_12GSDIx1_x1Loop : public CInputBoardSimulator_12GSDIx2_x2Loop {
public:
    CInputBoardSimulator_12GSDIx1_x1Loop(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                         CDeviceSimulator* device);

    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
};
