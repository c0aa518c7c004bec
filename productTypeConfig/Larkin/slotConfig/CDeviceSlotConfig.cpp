/*
 * Splits the slots of this chassis between input and output cards: 4096 to 4101 are inputs, and
 * from 4102 to 4110 outputs hold the even slots with inputs between them. The board list and the
 * two slot lists each state this split for themselves, so a change to one has to be repeated in
 * the others.
 */
#include "productTypeConfig/Larkin/slotConfig/CDeviceSlotConfig.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

#include <algorithm>
#include <vector>

namespace Larkin {

static CDifferenceTypeFactory::Register<CDeviceSlotConfig> registerCDeviceSlotConfig0(EDeviceID::Larkin,
                                                                                      "CDeviceSlotConfig");

std::list<tagSEachBoardTypeAndIdx> CDeviceSlotConfig::GetBoardsIncludeInValid()
{
    std::vector<SCardSlot> cards;
    for (uint16_t slot = 4096; slot <= 4110; ++slot) {
        if (slot <= 4101 || slot % 2 != 0) {
            cards.push_back({slot, BoardSet_Input, 4});
        } else {
            cards.push_back({slot, BoardSet_Output, 5});
        }
    }
    return buildBoardList(cards, 0xC0, 0x40);
}

std::list<uint16_t> CDeviceSlotConfig::GetInputSlots()
{
    auto slots = slotRange(4096, 4101);
    slots.splice(slots.end(), slotRange(4103, 4109, 2));
    return slots;
}

std::list<uint16_t> CDeviceSlotConfig::GetOutputSlots()
{
    return slotRange(4102, 4110, 2);
}

int CDeviceSlotConfig::GetOutputSlotIndex(uint16_t slot)
{
    // Expects an output slot: 4106 gives (4106 - 4102) / 2 = 2, while the input slot 4103 would
    // truncate to 0, the index of 4102.
    return ((int(slot) - 4102) / 2);
}

std::list<uint16_t> CDeviceSlotConfig::getDouble4KInputSlots()
{
    return GetInputSlots();
}

std::list<uint16_t> CDeviceSlotConfig::getSingle4KInputSlots()
{
    return {};
}

std::set<ESubBoardID> CDeviceSlotConfig::getLimitBoardTypes(uint16_t /*slot*/)
{
    return {};
}

}  // namespace Larkin
