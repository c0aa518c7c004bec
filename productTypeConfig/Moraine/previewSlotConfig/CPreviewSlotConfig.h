#pragma once

#include "module/subBoard/IO/output/previewBoard/CPreviewSlotConfig.h"

namespace Moraine {

// Preview numbers of this chassis: a card by its slot from the first card slot, the slots
// 4113 and 4115 as 16 and 17, the main board 18.
class CPreviewSlotConfig : public ::CPreviewSlotConfig {
public:
    using ::CPreviewSlotConfig::CPreviewSlotConfig;

    // Numbers the card the item belongs to (the argument's slot without one).
    uint16_t getPreviewSlotByNoarmal(uint16_t& slot) override;
};

}  // namespace Moraine
