#pragma once

#include "core/interface/ESubBoardID.h"
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/SBoardChipTypes.h"

#include <cstdint>
#include <vector>

// What the flash upgrade of card chips needs of the FPGA link: the slow-upgrade frames and the
// pause of the periodic board detection. The FPGA frame code sits above the device model, so the
// composition root registers the link at start-up; tests put a recording one in its place.
class IFlashUpgradeLink {
public:
    virtual ~IFlashUpgradeLink() = default;
    // One slow-upgrade step to the card's FPGA: subCmd 0x32 erase, 0x86 write, 0x87 CRC check.
    virtual void sLowUpgrade(uint16_t slot, ESubBoardID boardType, EBoardChipType chipType, uint8_t chipIdx,
                             uint8_t subCmd, uint32_t value1, uint32_t value2, const std::vector<uint8_t>& data,
                             uint32_t intervalMs, EFrameChannelType channel) = 0;
    virtual void setPauseDetectBoards(bool pause) = 0;

    // The registered link, or null: the flash upgrade then sends nothing (logged).
    static IFlashUpgradeLink* get();
    // Not owned; it lives as long as the process.
    static void set(IFlashUpgradeLink* link);
};
