/*
 * Hands the device id and class name to the item base.
 */
#include "module/subBoard/IO/output/previewBoard/CPreviewSlotConfig.h"

#include <utility>

CPreviewSlotConfig::CPreviewSlotConfig(const EDeviceID& deviceId, std::string className)
    : IDifferenceTypeItem(deviceId, std::move(className))
{
}
