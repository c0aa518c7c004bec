#pragma once

#include "module/subBoard/backBoard/CBackBoardSimulator.h"

namespace Tessel {

// The back board of this chassis: ten output slots 4116 to 4134 and a third FPGA.
class CBackBoardSimulator : public ::CBackBoardSimulator {
public:
    CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index, CDeviceSimulator* device);

    // The base's, then this chassis' board-count-and-slot record.
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
};

}  // namespace Tessel
