#pragma once

// STAND-IN: a screen (output group) reduced to its id and the feature objects
// that the device answers read. The screen model proper replaces it and keeps
// the names.

#include "module/og/basePara/COutputGroupBasePara.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/og/fade/COutputGroupFade.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/realTimeParam/COutputGroupRealTimeParam.h"
#include "runtime/types/SIdentifierTypes.h"

class COutputGroup {
public:
    explicit COutputGroup(SScreenGroupId id = SScreenGroupId(0)) : m_id(id) {}
    virtual ~COutputGroup() = default;

    SScreenGroupId getOutputGroupIdx() const { return m_id; }
    COutputGroupBasePara* getBasePara() { return &m_basePara; }
    // The screen type byte of the base parameters (0: video-output ports).
    uint8_t GetOGScreenType() const { return m_basePara.GetOGScreenType(); }
    COutputGroupLayer* getLayer() { return &m_layer; }
    COutputGroupRealTimeParam* getRealTimeParam() { return &m_realTimeParam; }
    COutputGroupColor* getColor() { return &m_color; }
    COutputGroupOutPort* getOutputPort() { return &m_outputPort; }

    // Added for the layer and fade frames (stand-in, see COutputGroupFade): the screen's fade.
    COutputGroupFade* getFade() { return &m_fade; }

private:
    SScreenGroupId m_id;
    COutputGroupBasePara m_basePara;
    COutputGroupLayer m_layer;
    COutputGroupRealTimeParam m_realTimeParam;
    COutputGroupColor m_color;
    COutputGroupOutPort m_outputPort;
    COutputGroupFade m_fade;  // added for the layer and fade frames
};
