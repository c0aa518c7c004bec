#pragma once

#include "module/subBoard/backBoard/CBackBoardSimulator.h"

namespace Quillon {

// The back board of this chassis: twenty output slots 4096 to 4134, a third FPGA and a fourth fan.
class CBackBoardSimulator : public ::CBackBoardSimulator {
public:
    CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index, CDeviceSimulator* device);

    // The base's, then this chassis' board-count-and-slot record.
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    std::map<uint8_t, FanFactorySetting> getFansFactorySettings() override;
};

}  // namespace Quillon
