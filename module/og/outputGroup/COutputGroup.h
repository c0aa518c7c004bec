#pragma once

// STAND-IN: a screen (output group) reduced to its id and the feature objects
// that the device answers read. The screen model proper replaces it and keeps
// the names.

#include "module/og/basePara/COutputGroupBasePara.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/realTimeParam/COutputGroupRealTimeParam.h"
#include "runtime/types/SIdentifierTypes.h"

// Screen features of the area, vsync, frequency-multiplication and 3D frames.
#include "module/og/3D/COutputGroup3D.h"
#include "module/og/freqMult/COutputGroupFreqMult.h"
#include "module/og/virtualPixel/OutputGroupVirtualPixel.h"
#include "module/og/vsync/COutputGroupVsync.h"

#include <cstdint>
#include <mutex>
#include <utility>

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

private:
    SScreenGroupId m_id;
    COutputGroupBasePara m_basePara;
    COutputGroupLayer m_layer;
    COutputGroupRealTimeParam m_realTimeParam;
    COutputGroupColor m_color;
    COutputGroupOutPort m_outputPort;

public:
    // --- Features the area, vsync, frequency-multiplication and 3D frames read.
    // STAND-IN like the rest of this class; the layer canvas stands in for the layer object's
    // canvas until that object carries it.
    COutputGroupVsync* getVsync() { return &m_vsync; }
    COutputGroupFreqMult* getFreqMult() { return &m_freqMult; }
    OutputGroupVirtualPixel* getVirtualPixel() { return &m_virtualPixel; }
    COutputGroup3D* get3D() { return &m_3D; }
    // The layer canvas (width, height).
    std::pair<uint32_t, uint32_t> getLayerCanvas() const
    {
        std::lock_guard<std::mutex> lock(m_canvasMutex);
        return m_layerCanvas;
    }
    void setLayerCanvasForTesting(uint32_t width, uint32_t height)
    {
        std::lock_guard<std::mutex> lock(m_canvasMutex);
        m_layerCanvas = {width, height};
    }
    // The canvas size the FPGAs get, width in the low and height in the high 32 bits: the layer
    // canvas, or with 3D output the canvas of the 3D settings.
    uint64_t GetOGCanvasSizeToFpga() const
    {
        const auto [width, height] = m_3D.is3DEnable() ? m_3D.getCanvasToFpga() : getLayerCanvas();
        return uint64_t(width) | (uint64_t(height) << 32);
    }

private:
    COutputGroupVsync m_vsync{this};
    COutputGroupFreqMult m_freqMult;
    OutputGroupVirtualPixel m_virtualPixel;
    COutputGroup3D m_3D;
    mutable std::mutex m_canvasMutex;
    std::pair<uint32_t, uint32_t> m_layerCanvas{0, 0};
};
