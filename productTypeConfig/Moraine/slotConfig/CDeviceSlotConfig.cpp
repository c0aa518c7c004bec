/*
 * Lays out twenty slots, of which 4096 to 4105 take inputs only, 4112 and 4114 outputs only, and
 * the other eight either kind. The slot lists therefore overlap, and the board list has to mark
 * the same slots as shared.
 */
#include "productTypeConfig/Moraine/slotConfig/CDeviceSlotConfig.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

#include <algorithm>
#include <vector>

namespace Moraine {

static CDifferenceTypeFactory::Register<CDeviceSlotConfig> registerCDeviceSlotConfig0(EDeviceID::Moraine,
                                                                                      "CDeviceSlotConfig");

std::list<tagSEachBoardTypeAndIdx> CDeviceSlotConfig::GetBoardsIncludeInValid()
{
    std::vector<SCardSlot> cards;
    for (uint16_t slot = 4096; slot <= 4115; ++slot) {
        if (slot <= 4105) {
            cards.push_back({slot, BoardSet_Input, 4});
        } else {
            // Value 5 goes to the two slots missing from GetInputSlots(), and 10 to the output
            // slots that are in both lists, such as 4106 and 4113.
            const bool outputOnly = slot == 4112 || slot == 4114;
            cards.push_back({slot, BoardSet_Output, static_cast<uint8_t>(outputOnly ? 5 : 10)});
        }
    }
    return buildBoardList(cards, 0x80, 0xC0);
}

std::list<uint16_t> CDeviceSlotConfig::GetInputSlots()
{
    auto slots = slotRange(4096, 4111);
    slots.push_back(4113);
    slots.push_back(4115);
    return slots;
}

std::list<uint16_t> CDeviceSlotConfig::GetOutputSlots()
{
    return slotRange(4106, 4115);
}

int CDeviceSlotConfig::GetOutputSlotIndex(uint16_t slot)
{
    // Expects a slot from 4106 on; 4113 gives 7, and a lower slot gives a negative index.
    return (int(slot) - 4106);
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

}  // namespace Moraine
