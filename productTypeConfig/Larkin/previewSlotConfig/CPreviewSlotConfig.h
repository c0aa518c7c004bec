#pragma once

#include "productTypeConfig/Moraine/previewSlotConfig/CPreviewSlotConfig.h"

namespace Larkin {

// Preview numbers of this chassis: as on Moraine (its odd card slots keep their gaps).
class CPreviewSlotConfig : public Moraine::CPreviewSlotConfig {
public:
    using Moraine::CPreviewSlotConfig::CPreviewSlotConfig;
};

}  // namespace Larkin
