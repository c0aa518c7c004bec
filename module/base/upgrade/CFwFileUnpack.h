#pragma once

#include "module/base/simulator/SBoardChipTypes.h"
#include "module/base/upgrade/tagSFirmwarePack.h"

// The reader of firmware upgrade packages (.fw). So far only the translation of a block's
// chip-type byte, which the cards need to match blocks to their chips; the package walk comes with
// the upgrade module.
class CFwFileUnpack {
public:
    // 0 and 2 ARM, 1 FPGA, 4 HDBaseT receiver; any other code is logged and gives 0.
    static EBoardChipType chipTypeParse(EFirmwareBlockChipType code);
};
