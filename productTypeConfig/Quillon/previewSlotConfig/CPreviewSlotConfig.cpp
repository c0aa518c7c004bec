#include "productTypeConfig/Quillon/previewSlotConfig/CPreviewSlotConfig.h"

#include "module/base/simulator/CBaseBoard.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

namespace Quillon {

static CDifferenceTypeFactory::Register<CPreviewSlotConfig> registerCPreviewSlotConfig0(EDeviceID::Quillon,
                                                                                        "CPreviewSlotConfig");

uint16_t CPreviewSlotConfig::getPreviewSlotByNoarmal(uint16_t& slot)
{
    const uint16_t s = getBoard() != nullptr ? getBoard()->GetSlot() : slot;
    // The odd slots of the upper half follow the twenty cards of the lower half.
    if (s % 2 == 1 && s >= 4116 && s <= 4135) {
        return static_cast<uint16_t>((s - 4115) / 2 + 19);
    }
    if (s == kMainBoardSlot) {
        return 30;
    }
    return static_cast<uint16_t>(s - kFirstCardSlot);
}

}  // namespace Quillon
