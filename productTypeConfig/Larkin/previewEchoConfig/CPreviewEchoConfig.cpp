/*
 * Registers the preview echo configuration for this product through a static object whose
 * constructor runs at program start.
 */
#include "productTypeConfig/Larkin/previewEchoConfig/CPreviewEchoConfig.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

namespace Larkin {

static CDifferenceTypeFactory::Register<CPreviewEchoConfig> registerCPreviewEchoConfig0(EDeviceID::Larkin,
                                                                                        "CPreviewEchoConfig");

}  // namespace Larkin
