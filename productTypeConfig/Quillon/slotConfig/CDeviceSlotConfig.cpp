/*
 * Lays out slots 4096 to 4135 of the chassis. In the board list odd slots are inputs and even ones
 * outputs, while GetInputSlots also holds the even slots up to 4114, so those appear in both the
 * input and the output list.
 */
#include "productTypeConfig/Quillon/slotConfig/CDeviceSlotConfig.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

#include <algorithm>
#include <vector>

namespace Quillon {

static CDifferenceTypeFactory::Register<CDeviceSlotConfig> registerCDeviceSlotConfig0(EDeviceID::Quillon,
                                                                                      "CDeviceSlotConfig");

std::list<tagSEachBoardTypeAndIdx> CDeviceSlotConfig::GetBoardsIncludeInValid()
{
    std::vector<SCardSlot> cards;
    for (uint16_t slot = 4096; slot <= 4135; ++slot) {
        if (slot % 2 != 0) {
            cards.push_back({slot, BoardSet_Input, 4});
        } else {
            // The ten output slots 4096 to 4114 get 10, the ten from 4116 on get 5.
            cards.push_back({slot, BoardSet_Output, static_cast<uint8_t>(slot <= 4114 ? 10 : 5)});
        }
    }
    return buildBoardList(cards, 0x80, 0xC0);
}

std::list<uint16_t> CDeviceSlotConfig::GetInputSlots()
{
    auto slots = slotRange(4096, 4115);
    slots.splice(slots.end(), slotRange(4117, 4135, 2));
    return slots;
}

std::list<uint16_t> CDeviceSlotConfig::GetOutputSlots()
{
    return slotRange(4096, 4134, 2);
}

int CDeviceSlotConfig::GetOutputSlotIndex(uint16_t slot)
{
    // 4096 gives 0 and 4134 gives 19, the position of the slot in GetOutputSlots.
    return ((int(slot) - 4096) / 2);
}

std::list<uint16_t> CDeviceSlotConfig::getDouble4KInputSlots()
{
    // Here each input slot counts as double 4K, which is why the single 4K list below is empty.
    return GetInputSlots();
}

std::list<uint16_t> CDeviceSlotConfig::getSingle4KInputSlots()
{
    return {};
}

std::set<ESubBoardID> CDeviceSlotConfig::getLimitBoardTypes(uint16_t /*slot*/)
{
    return {Board_DVIx4In,         Board_HDMIx4In,  EBoard_VGAx4In,
            EBoard_VGAx2_CVBSx2In, EBoard_CVBSx4In, static_cast<ESubBoardID>(0x31)};
}

}  // namespace Quillon
