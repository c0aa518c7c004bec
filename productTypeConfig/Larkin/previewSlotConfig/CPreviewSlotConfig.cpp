/*
 * Registers the preview slot configuration for this product; its behaviour and constructors are
 * inherited from the Moraine class.
 */
#include "productTypeConfig/Larkin/previewSlotConfig/CPreviewSlotConfig.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

namespace Larkin {

static CDifferenceTypeFactory::Register<CPreviewSlotConfig> registerCPreviewSlotConfig0(EDeviceID::Larkin,
                                                                                        "CPreviewSlotConfig");

}  // namespace Larkin
