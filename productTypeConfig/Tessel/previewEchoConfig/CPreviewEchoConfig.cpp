/*
 * Passes each echo limit on from the shared defaults, so a change to those defaults changes this
 * chassis too, whereas Quillon keeps fixed values of its own.
 */
#include "productTypeConfig/Tessel/previewEchoConfig/CPreviewEchoConfig.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

namespace Tessel {

static CDifferenceTypeFactory::Register<CPreviewEchoConfig> registerCPreviewEchoConfig0(EDeviceID::Tessel,
                                                                                        "CPreviewEchoConfig");

int CPreviewEchoConfig::getEchoSerdes_ctrl()
{
    return defaultEchoSerdesCtrl();
}

int CPreviewEchoConfig::getEchoMaxWidth(uint8_t code)
{
    return defaultEchoMaxWidth(code);
}

int CPreviewEchoConfig::getEchoMaxHeight(uint8_t code)
{
    return defaultEchoMaxHeight(code);
}

}  // namespace Tessel
