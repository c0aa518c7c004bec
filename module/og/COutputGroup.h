#pragma once

#include "module/og/color/COutputGroupColor.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/realTimeParam/COutputGroupRealTimeParam.h"

// One screen (output group) with its feature objects.
//
// Stand-in: only the feature objects the device answers read.
class COutputGroup {
public:
    COutputGroupLayer* getLayer() { return &m_layer; }
    COutputGroupRealTimeParam* getRealTimeParam() { return &m_realTimeParam; }
    COutputGroupColor* getColor() { return &m_color; }

private:
    COutputGroupLayer m_layer;
    COutputGroupRealTimeParam m_realTimeParam;
    COutputGroupColor m_color;
};
