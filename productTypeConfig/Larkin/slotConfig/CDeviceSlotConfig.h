/*
 * Replaces the general slot layout with the ranges and limits of this chassis. The end slots and
 * counts are constants that have to agree with the lists built in the source file.
 */
#pragma once

#include "module/slotConfig/CDeviceSlotConfig.h"

namespace Larkin {

// Slot layout of the Larkin chassis (device id 41).
class CDeviceSlotConfig : public ::CDeviceSlotConfig {
public:
    using ::CDeviceSlotConfig::CDeviceSlotConfig;

    std::list<tagSEachBoardTypeAndIdx> GetBoardsIncludeInValid() override;
    std::list<uint16_t> GetInputSlots() override;
    std::list<uint16_t> GetOutputSlots() override;
    int GetOutputSlotIndex(uint16_t slot) override;
    uint16_t GetSubBoardSlotEnd() override { return 4110; }
    uint16_t GetOutputSubBoardSlotEnd() override { return 4110; }
    int GetAllOutputBoardMaxNetportCnt() override { return 200; }
    std::list<uint16_t> getDouble4KInputSlots() override;
    std::list<uint16_t> getSingle4KInputSlots() override;
    std::set<ESubBoardID> getLimitBoardTypes(uint16_t slot) override;
    // Six slots from 4096 to 4101 plus 4103, 4105, 4107 and 4109, the slots GetInputSlots() lists.
    int GetInputSlotCnt() override { return 10; }
};

}  // namespace Larkin
