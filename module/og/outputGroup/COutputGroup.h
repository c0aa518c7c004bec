#pragma once

// STAND-IN: a screen (output group) reduced to its id and the feature objects
// that the device answers read. The screen model proper replaces it and keeps
// the names.

#include "module/og/basePara/COutputGroupBasePara.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/networkPort/COutputGroupNetworkPort.h"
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

    // Added for the net-port brightness frames (the screen model keeps it).
    COutputGroupNetworkPort* getNetworkPort() { return &m_networkPort; }

private:
    SScreenGroupId m_id;
    COutputGroupBasePara m_basePara;
    COutputGroupLayer m_layer;
    COutputGroupRealTimeParam m_realTimeParam;
    COutputGroupColor m_color;
    COutputGroupOutPort m_outputPort;
    COutputGroupNetworkPort m_networkPort;
};
