#pragma once

#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <vector>

// One operation on the flash behind a card's FPGA: what to do, on which area, where, and the
// bytes the frame carries.
struct SOpFlashKey {
    // EOpFlashAllSpeedSubCmdType: 1-4 as they are, 5 write a chunk, 6 read a block, 7 verify,
    // 17 erase; the frame carries its own code for each.
    uint8_t operation = 0;
    // EFlashOpParamType: the flash area; 2 is the back board's serdes parameters.
    uint8_t paramType = 0;
    uint32_t value1 = 0;  // address or offset
    uint32_t value2 = 0;  // second operand
    uint32_t value3 = 0;  // length of the range concerned
    std::vector<uint8_t> data;
    CframeIntervalMs interval;
};
