#pragma once

// A screen's 3D output: the host's settings, kept in og3D.json in the screen folder, and the values
// they make of the screen's layers and canvas for the FPGAs (recomputed by calculate3DParam before
// the FPGA frames are built, and after a load).

#include "module/og/3D/C3D.h"
#include "runtime/paramStore/IBaseStoreParam.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

class COutputGroup;

class COutputGroup3D : public IBaseStoreParam {
public:
    explicit COutputGroup3D(COutputGroup* screen);

    // A default C3D: 3D off, nothing computed.
    void init();

    // Each returns whether the value changed; none recomputes.
    bool enable3D(uint8_t enable);
    bool set3DOutputOrder(const tagSOG3DOutputOrder& order);
    bool set3DRightEyePos(const tagSOG3DRightEyePos& pos);
    bool set3DRightEyeInput(const tagSOG3DRightEyeInput& input);
    bool set3DSourceFormat(EOG3DSourceFormat format);

    tagSOG3DParam getOG3DParam() const;
    // The host's switch.
    bool getOG3DEnable() const;
    // The FPGA 3D processing is on (switched on with a source the screen composes).
    uint32_t is3DEnable() const;
    uint32_t get3DRightEyePos() const;
    tagSOG3DParamToFpga get3DParamToFpga() const;
    std::vector<SOGLayerInfoData> getOG3DLayers() const;
    // Clip `index` of the computed clip list; false past its end.
    bool getSignalLayer3DClip(uint8_t index, SVibVideoMultiClip& clip) const;
    C3D get3D() const;
    // The canvas (width, height) the FPGAs get while 3D output is in effect.
    std::pair<uint32_t, uint32_t> getCanvasToFpga() const;

    // Recomputes from the screen's layers, canvas and type.
    void calculate3DParam();

    bool paramToJson(nlohmann::json& json) override;
    // False unless both "OG3DInfo" and "OG_Right_InSource" are there; values of the wrong type are
    // taken as missing.
    bool loadParamFromJson(const nlohmann::json& json) override;

private:
    COutputGroup* m_screen;
    // Keeps a copy whole for the frame builders and answers that read it on other threads.
    mutable std::mutex m_mutex;
    C3D m_3D;
};
