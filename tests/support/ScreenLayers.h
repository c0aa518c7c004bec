#pragma once

#include "module/og/layer/COutputGroupLayer.h"

#include <cstdint>
#include <vector>

// A layer showing port `videoIdx` of the input card in `slot`.
inline SOGLayerInfoData layerOn(uint16_t slot, uint8_t boardType, uint8_t videoIdx)
{
    SOGLayerInfoData layer;
    layer.OGLayerVideo.boardSlot = slot;
    layer.OGLayerVideo.boardType = boardType;
    layer.OGLayerVideo.videoIdx = videoIdx;
    return layer;
}

// Replaces the layers of `layers` by the given ones, in this order.
inline void setLayers(COutputGroupLayer& layers, const std::vector<SOGLayerInfoData>& shown)
{
    layers.clearLayers();
    layers.AddLayer(shown);
}
