#pragma once

#include "module/og/basePara/COutputGroupBasePara.h"
#include "module/og/layer/SOGLayerInfoData.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/subBoard/IO/input/videoSource/SVideoSourceTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// The eye order of the 3D output and its delay.
struct tagSOG3DOutputOrder {
    uint8_t phase = 0;
    uint32_t delayTime = 97100;
};

// Where the right eye goes: mode 0 right of the left eye, 1 below it, any other value decided by
// the canvas (with a custom clip start for a single source).
struct tagSOG3DRightEyePos {
    uint8_t mode = 0;
    uint16_t rowStart = 0;
    uint16_t lineStart = 0;
};

// One right-eye source, one per layer in layer order.
struct tagSOG3DEachRightEyeInput {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    uint8_t videoType = 0;
    uint8_t videoIdx = 0;
    uint8_t clipId = 0;
    uint8_t reserved1 = 0;
    uint8_t position = 0;
    uint16_t compared = 0;
    uint8_t reserved2 = 0;
};

struct tagSOG3DRightEyeInput {
    std::vector<tagSOG3DEachRightEyeInput> inputs;
};

// How the 3D source arrives: 0 the screen composes both eyes (the FPGA 3D processing is on), 1 the
// source is 3D already and only the emitter follows the switch.
enum EOG3DSourceFormat : int32_t {
    OG3DSourceFormat_LeftRight = 0,
    OG3DSourceFormat_External = 1,
};

// The 3D settings the host gives.
struct tagSOG3DParam {
    uint8_t enable = 0;
    tagSOG3DOutputOrder outputOrder;
    tagSOG3DRightEyePos rightEyePos;
    tagSOG3DRightEyeInput rightEyeInput;
    EOG3DSourceFormat sourceFormat = OG3DSourceFormat_LeftRight;
    struct {
        bool valid = false;
        tagSOGVsyncInfo vsync;
    } restoreVsync;
};

// The clip of a 3D layer's input picture.
struct tagSOG3DLayerVibVideoClip {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    uint8_t videoType = 0;
    uint8_t videoIdx = 0;
    SVibVideoMultiClip clip;
};

// What the 3D calculation gives the FPGA frame builders.
struct tagSOG3DParamToFpga {
    uint32_t enableToFpga = 0;
    uint8_t multiple = 0;
    // 0 off, 1 one source carries both eyes, 2 separate right-eye sources
    uint32_t layerMode = 0;
    // 0 right eye to the right, 1 below
    uint32_t rightEyePos = 0;
    uint32_t emitterEnable = 0;
    uint32_t outputOffsetEnable = 0;
    std::vector<SOGLayerInfoData> layers;
    std::vector<tagSOG3DLayerVibVideoClip> clips;
    uint32_t canvasWidth = 0;
    uint32_t canvasHeight = 0;
};

// A screen's 3D settings and what they make of its layers and canvas. Copyable; calculate always
// starts from zero, so its results never depend on an earlier run.
class C3D {
public:
    C3D();

    bool enable3D(uint8_t enable);
    bool setOutputOrder(const tagSOG3DOutputOrder& order);
    bool setRightEyePos(const tagSOG3DRightEyePos& pos);
    bool setRightEyeInput(const tagSOG3DRightEyeInput& input);
    bool setSourceFormat(EOG3DSourceFormat format);
    // Taken only while 3D is on with an external source (the file's copy of the vsync to restore).
    void setRestoreVsync(const tagSOGVsyncInfo& vsync, bool valid);

    void setCanvas(uint32_t width, uint32_t height);
    void setLayerInfos(std::vector<SOGLayerInfoData> layers);
    void setOutputGroupType(EOgScreenType type);

    // Recomputes the FPGA values from the settings, layers, canvas and screen type.
    void calculate();

    const tagSOG3DParam& getParam() const { return m_param; }
    bool getEnable() const { return m_param.enable != 0; }
    uint32_t is3DEnable() const { return m_toFpga.enableToFpga; }
    uint32_t getRightEyePos() const { return m_toFpga.rightEyePos; }
    const std::vector<SOGLayerInfoData>& getLayers() const { return m_toFpga.layers; }
    std::pair<uint32_t, uint32_t> getCanvasToFpga() const { return {m_toFpga.canvasWidth, m_toFpga.canvasHeight}; }
    const tagSOG3DParamToFpga& getParamToFpga() const { return m_toFpga; }

private:
    void calLayerMode();
    void calRightEyePos();
    void calLayerInfoWithRightEye();
    void calLayerClips();
    void calSignalLayer3DClip();
    bool findClip(const SOGLayerInfoData& layer, bool logMissing, SVibVideoMultiClip& clip) const;

    tagSOG3DParam m_param;
    uint32_t m_canvasWidth = 0;
    uint32_t m_canvasHeight = 0;
    std::vector<SOGLayerInfoData> m_layers;
    EOgScreenType m_screenType = OgScreenType_Saved;
    tagSOG3DParamToFpga m_toFpga;
};
