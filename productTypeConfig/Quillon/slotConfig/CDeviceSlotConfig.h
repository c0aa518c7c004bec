/*
 * Declares the slot layout of this chassis, answering the fixed limits inline and leaving the
 * lists to the source file. The inline ends have to stay in step with the last slots of those
 * lists.
 */
#pragma once

#include "module/slotConfig/CDeviceSlotConfig.h"

namespace Quillon {

// Slot layout of the Quillon chassis (device id 39).
class CDeviceSlotConfig : public ::CDeviceSlotConfig {
public:
    using ::CDeviceSlotConfig::CDeviceSlotConfig;

    std::list<tagSEachBoardTypeAndIdx> GetBoardsIncludeInValid() override;
    std::list<uint16_t> GetInputSlots() override;
    std::list<uint16_t> GetOutputSlots() override;
    int GetOutputSlotIndex(uint16_t slot) override;
    uint16_t GetSubBoardSlotEnd() override { return 4135; }
    uint16_t GetOutputSubBoardSlotEnd() override { return 4134; }
    int GetAllOutputBoardMaxNetportCnt() override { return 800; }
    std::list<uint16_t> getDouble4KInputSlots() override;
    std::list<uint16_t> getSingle4KInputSlots() override;
    std::set<ESubBoardID> getLimitBoardTypes(uint16_t slot) override;
    // Twenty slots from 4096 to 4115 plus the ten odd ones from 4117 to 4135.
    int GetInputSlotCnt() override { return 30; }
};

}  // namespace Quillon
