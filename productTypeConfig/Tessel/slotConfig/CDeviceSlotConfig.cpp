/*
 * Describes slots 4096 to 4135: the lower twenty and the odd upper ones take input cards, the ten
 * even slots from 4116 take output cards. Inputs are split again into double 4K and single 4K
 * slots. The single ones are derived from the other two lists, and getLimitBoardTypes tests the
 * same double list, so a change to that list carries through.
 */
#include "productTypeConfig/Tessel/slotConfig/CDeviceSlotConfig.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

#include <algorithm>
#include <vector>

namespace Tessel {

static CDifferenceTypeFactory::Register<CDeviceSlotConfig> registerCDeviceSlotConfig0(EDeviceID::Tessel,
                                                                                      "CDeviceSlotConfig");

std::list<tagSEachBoardTypeAndIdx> CDeviceSlotConfig::GetBoardsIncludeInValid()
{
    std::vector<SCardSlot> cards;
    for (uint16_t slot = 4096; slot <= 4135; ++slot) {
        // 4116 is the first slot to fail both tests and so the first output; 4117 is odd and is an
        // input again.
        if (slot <= 4115 || slot % 2 != 0) {
            cards.push_back({slot, BoardSet_Input, 4});
        } else {
            cards.push_back({slot, BoardSet_Output, 5});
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
    return slotRange(4116, 4134, 2);
}

int CDeviceSlotConfig::GetOutputSlotIndex(uint16_t slot)
{
    // 4116 gives 0 and 4134 gives 9, matching the order of GetOutputSlots.
    return ((int(slot) - 4116) / 2);
}

std::list<uint16_t> CDeviceSlotConfig::getDouble4KInputSlots()
{
    return slotRange(4096, 4103);
}

std::list<uint16_t> CDeviceSlotConfig::getSingle4KInputSlots()
{
    // The input slots that are not double-rate, in input-slot order, once each.
    const std::list<uint16_t> doubles = getDouble4KInputSlots();
    std::list<uint16_t> singles;
    for (const uint16_t slot : GetInputSlots()) {
        // Leaves 4104 to 4115 and the ten odd slots from 4117, 22 in all.
        if (std::find(doubles.begin(), doubles.end(), slot) == doubles.end() &&
            std::find(singles.begin(), singles.end(), slot) == singles.end()) {
            singles.push_back(slot);
        }
    }
    return singles;
}

std::set<ESubBoardID> CDeviceSlotConfig::getLimitBoardTypes(uint16_t slot)
{
    const std::list<uint16_t> doubles = getDouble4KInputSlots();
    if (std::find(doubles.begin(), doubles.end(), slot) != doubles.end()) {
        // The eight double 4K slots get an empty set; whatever other slot is passed gets the list
        // below.
        return {};
    }
    return {Board_DVIx4In, EBoard_12GSDIx2In, static_cast<ESubBoardID>(0x31), Board_DP1p2HDMI2p0_IN};
}

}  // namespace Tessel
