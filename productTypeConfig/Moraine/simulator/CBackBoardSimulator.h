#pragma once

#include "module/subBoard/backBoard/CBackBoardSimulator.h"

namespace Moraine {

// The back board of this chassis: the base's, set up a second time with default entries for its
// two temperature-sensor chips, and remembering the automatic brightness of ten more screens.
class CBackBoardSimulator : public ::CBackBoardSimulator {
public:
    CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index, CDeviceSimulator* device);
};

}  // namespace Moraine
