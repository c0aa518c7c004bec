/*
 * Hands the product's device and class name to the base class; subclasses supply the echo values.
 */
#include "module/subBoard/IO/output/previewBoard/CPreviewEchoConfig.h"

#include <utility>

CPreviewEchoConfig::CPreviewEchoConfig(const EDeviceID& deviceId, std::string className)
    : IDifferenceTypeItem(deviceId, std::move(className))
{
}
