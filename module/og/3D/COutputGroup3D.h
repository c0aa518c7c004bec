#pragma once

// STAND-IN: a screen's 3D output reduced to the settings the FPGA frames read, kept in memory.
// The 3D commands, the 3D layer list, the recalculation from the layers and the parameter file
// land with the screen picture features, which replace this class in place and keep its names.
// Its file (og3D.json in the screen folder) is kept as it was read and written back unchanged
// (COutputGroupStoredFeature) until then.

#include "module/og/layer/SOGLayerInfoData.h"
#include "module/og/outputGroup/COutputGroupStoredFeature.h"
#include "module/subBoard/IO/input/videoSource/SVideoSourceTypes.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

// How the 3D source is delivered; 0 is the only format the output cards turn into 3D output.
enum EOG3DSourceFormat : int32_t {
    OG3DSourceFormat_LeftRight = 0,
};

struct tagSOG3DParam {
    uint8_t enable = 0;
    uint8_t phase = 0;
    uint32_t delayTime = 0;
    uint8_t mode = 0;
    uint16_t rowStart = 0;
    uint16_t lineStart = 0;
    int32_t OG3DInfo_sourceFormat = OG3DSourceFormat_LeftRight;
};

// What the 3D calculation hands the FPGAs, reduced to what the layer clips read: the layer mode
// (1: one source carries both eyes) and the clip of each 3D layer.
struct tagSOG3DParamToFpga {
    uint32_t layerMode = 0;
    std::vector<SVibVideoMultiClip> clips;
};

class COutputGroup3D : public COutputGroupStoredFeature {
public:
    explicit COutputGroup3D(COutputGroup* screen) : COutputGroupStoredFeature(screen, "og3D.json") {}
    tagSOG3DParam getOG3DParam() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_param;
    }
    // The 3D switch as the user set it.
    bool getOG3DEnable() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_param.enable != 0;
    }
    // 3D output is in effect: switched on and a source format the cards turn into 3D.
    bool is3DEnable() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_param.enable != 0 && m_param.OG3DInfo_sourceFormat == OG3DSourceFormat_LeftRight;
    }
    // 0: the right eye beside the left one; otherwise below it.
    uint8_t get3DRightEyePos() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rightEyePos;
    }
    // The canvas (width, height) the FPGAs get while 3D output is in effect.
    std::pair<uint32_t, uint32_t> getCanvasToFpga() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_canvasToFpga;
    }

    // The layer list the FPGAs get while 3D output is in effect (the stand-in keeps what a test gave).
    std::vector<SOGLayerInfoData> getOG3DLayers() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_layers3D;
    }
    void setOG3DLayersForTesting(std::vector<SOGLayerInfoData> layers)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_layers3D = std::move(layers);
    }

    tagSOG3DParamToFpga get3DParamToFpga() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_paramToFpga;
    }
    // The 3D clip of the layer at `index` of the 3D list; false past its end.
    bool getSignalLayer3DClip(uint8_t index, SVibVideoMultiClip& clip) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (index >= m_paramToFpga.clips.size()) {
            return false;
        }
        clip = m_paramToFpga.clips[index];
        return true;
    }
    void set3DParamToFpgaForTesting(tagSOG3DParamToFpga param)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paramToFpga = std::move(param);
    }

    // A reset or revived screen starts with 3D off and nothing computed.
    void init() override
    {
        COutputGroupStoredFeature::init();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_param = tagSOG3DParam{};
        m_rightEyePos = 0;
        m_canvasToFpga = {0, 0};
        m_layers3D.clear();
        m_paramToFpga = tagSOG3DParamToFpga{};
    }

    void setOG3DForTesting(const tagSOG3DParam& param, uint8_t rightEyePos, std::pair<uint32_t, uint32_t> canvasToFpga)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_param = param;
        m_rightEyePos = rightEyePos;
        m_canvasToFpga = canvasToFpga;
    }

private:
    mutable std::mutex m_mutex;
    tagSOG3DParam m_param;
    uint8_t m_rightEyePos = 0;
    std::pair<uint32_t, uint32_t> m_canvasToFpga{0, 0};
    std::vector<SOGLayerInfoData> m_layers3D;
    tagSOG3DParamToFpga m_paramToFpga;
};
