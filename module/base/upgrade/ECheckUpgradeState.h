#pragma once

#include <cstdint>

// A step of a chip's firmware upgrade that the chip reports in its version record's upgrade-flag
// byte: erase done (bit 3), CRC check done (bit 2), check succeeded (bit 0), written (bit 1).
enum ECheckUpgradeState : uint8_t {
    CheckUpgradeState_EraseDone = 0,
    CheckUpgradeState_CheckDone = 1,
    CheckUpgradeState_CheckSuccess = 2,
    CheckUpgradeState_SolidDone = 3,
};
