/*
 * Gives fixed echo limits by code: code 1 is capped at 1920 x 1080, code 2 at 1920 x 540, and any
 * other code, known or not, at 3840 x 1080.
 */
#include "productTypeConfig/Quillon/previewEchoConfig/CPreviewEchoConfig.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

namespace Quillon {

static CDifferenceTypeFactory::Register<CPreviewEchoConfig> registerCPreviewEchoConfig0(EDeviceID::Quillon,
                                                                                        "CPreviewEchoConfig");

int CPreviewEchoConfig::getEchoSerdes_ctrl()
{
    return 2;
}

int CPreviewEchoConfig::getEchoMaxWidth(uint8_t code)
{
    return code == 1 || code == 2 ? 1920 : 3840;
}

int CPreviewEchoConfig::getEchoMaxHeight(uint8_t code)
{
    return code == 2 ? 540 : 1080;
}

}  // namespace Quillon
