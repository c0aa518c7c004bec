/*
 * Registers the preview echo configuration under this chassis's device id, with its behaviour
 * inherited from the Tessel class.
 */
#include "productTypeConfig/Moraine/previewEchoConfig/CPreviewEchoConfig.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

namespace Moraine {

static CDifferenceTypeFactory::Register<CPreviewEchoConfig> registerCPreviewEchoConfig0(EDeviceID::Moraine,
                                                                                        "CPreviewEchoConfig");

}  // namespace Moraine
