/*
 * Turns a card's slot into its preview number, with fixed numbers for two output slots and the
 * main board.
 */
#include "productTypeConfig/Moraine/previewSlotConfig/CPreviewSlotConfig.h"

#include "module/base/simulator/CBaseBoard.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

namespace Moraine {

static CDifferenceTypeFactory::Register<CPreviewSlotConfig> registerCPreviewSlotConfig0(EDeviceID::Moraine,
                                                                                        "CPreviewSlotConfig");

uint16_t CPreviewSlotConfig::getPreviewSlotByNoarmal(uint16_t& slot)
{
    const uint16_t s = getBoard() != nullptr ? getBoard()->GetSlot() : slot;
    // The fixed numbers must be tested first: with a first card slot of 4096, plain subtraction
    // would give 4113 the number 17, which belongs to 4115.
    if (s == 4113) {
        return 16;
    }
    if (s == 4115) {
        return 17;
    }
    if (s == kMainBoardSlot) {
        return 18;
    }
    return static_cast<uint16_t>(s - kFirstCardSlot);
}

}  // namespace Moraine
