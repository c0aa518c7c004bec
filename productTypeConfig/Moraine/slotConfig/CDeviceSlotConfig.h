/*
 * Replaces the general slot layout with the ranges and limits of this chassis, where input and
 * output slots overlap. The constants here have to agree with the lists built in the source file.
 */
#pragma once

#include "module/slotConfig/CDeviceSlotConfig.h"

namespace Moraine {

// Slot layout of the Moraine chassis (device id 35).
class CDeviceSlotConfig : public ::CDeviceSlotConfig {
public:
    using ::CDeviceSlotConfig::CDeviceSlotConfig;

    std::list<tagSEachBoardTypeAndIdx> GetBoardsIncludeInValid() override;
    std::list<uint16_t> GetInputSlots() override;
    std::list<uint16_t> GetOutputSlots() override;
    int GetOutputSlotIndex(uint16_t slot) override;
    uint16_t GetSubBoardSlotEnd() override { return 4115; }
    uint16_t GetOutputSubBoardSlotEnd() override { return 4115; }
    int GetAllOutputBoardMaxNetportCnt() override { return 400; }
    std::list<uint16_t> getDouble4KInputSlots() override;
    std::list<uint16_t> getSingle4KInputSlots() override;
    std::set<ESubBoardID> getLimitBoardTypes(uint16_t slot) override;
    // Sixteen slots from 4096 to 4111 plus 4113 and 4115; shared slots count here as well as among
    // the outputs.
    int GetInputSlotCnt() override { return 18; }
};

}  // namespace Moraine
