#include "module/base/upgrade/CFwFileUnpack.h"

#include <spdlog/spdlog.h>

EBoardChipType CFwFileUnpack::chipTypeParse(EFirmwareBlockChipType code)
{
    switch (code) {
        case 0: return BoardChipType_ARM;
        case 1: return BoardChipType_FPGA;
        case 2: return BoardChipType_ARM;
        case 4: return BoardChipType_HDBaseTReceiver;
        default: break;
    }
    spdlog::error("chipTypeParse unkown type : 0x{:02x}", code);
    return BoardChipType_None;
}
