/*
 * Only registers the class for Tessel; the numbering is inherited from Quillon, so a change there
 * applies here as well.
 */
#include "productTypeConfig/Tessel/previewSlotConfig/CPreviewSlotConfig.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

namespace Tessel {

static CDifferenceTypeFactory::Register<CPreviewSlotConfig> registerCPreviewSlotConfig0(EDeviceID::Tessel,
                                                                                        "CPreviewSlotConfig");

}  // namespace Tessel
