#pragma once

#include "productTypeConfig/Quillon/previewSlotConfig/CPreviewSlotConfig.h"

namespace Tessel {

// Preview numbers of this chassis: as on Quillon.
class CPreviewSlotConfig : public Quillon::CPreviewSlotConfig {
public:
    using Quillon::CPreviewSlotConfig::CPreviewSlotConfig;
};

}  // namespace Tessel
