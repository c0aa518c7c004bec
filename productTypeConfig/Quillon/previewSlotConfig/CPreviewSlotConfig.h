#pragma once

#include "module/subBoard/IO/output/previewBoard/CPreviewSlotConfig.h"

namespace Quillon {

// Preview numbers of this chassis: cards 0-19 of the lower half, then the odd slots of the
// upper half as 20-29, the main board 30.
class CPreviewSlotConfig : public ::CPreviewSlotConfig {
public:
    using ::CPreviewSlotConfig::CPreviewSlotConfig;

    // Numbers the card the item belongs to (the argument's slot without one).
    uint16_t getPreviewSlotByNoarmal(uint16_t& slot) override;
};

}  // namespace Quillon
