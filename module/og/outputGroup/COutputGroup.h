#pragma once

#include "module/og/basePara/COutputGroupBasePara.h"
#include "runtime/paramStore/IBaseStoreParam.h"
// The features the frame builders read through a screen come with it.
#include "module/og/3D/COutputGroup3D.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/og/fade/COutputGroupFade.h"
#include "module/og/freqMult/COutputGroupFreqMult.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/networkPort/COutputGroupNetworkPort.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/realTimeParam/COutputGroupRealTimeParam.h"
#include "module/og/virtualPixel/OutputGroupVirtualPixel.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

class COutputGroupManger;
class COutputGroupOsd;
class COutputGroupVsync;
class COutputGroupFade;
class COutputGroupBackgroundImage;
class COutputGroupPreset;
class COutputGroupFreqMult;
class COutputGroupSplitLine;
class COutputGroup3D;
class COutputGroupOsdPicture;
class OutputGroupVirtualPixel;
class COutputGroupNetworkPort;

// One screen (output group): a canvas with a one-byte id and a screen type, made of sixteen feature
// objects that each keep one part of its parameters. The screen creates them in a fixed order,
// hands them out, resets them together and saves and loads them as one unit in its folder og<id>.
// It keeps no parameter of its own: id and type live in the base parameters.
//
// Screens are created, revived and parked only by the screen manager and always live in a shared
// pointer. A screen made without a manager (the frame builders' tests) has no folder and is never
// written.
class COutputGroup : public IBaseStoreParam, public std::enable_shared_from_this<COutputGroup> {
public:
    explicit COutputGroup(SScreenGroupId id = SScreenGroupId(0), EOgScreenType type = OgScreenType_VideoPort,
                          COutputGroupManger* manager = nullptr);
    ~COutputGroup() override;
    COutputGroup(const COutputGroup&) = delete;
    COutputGroup& operator=(const COutputGroup&) = delete;

    // Every feature back to its defaults (the id and the type stay).
    void init();
    // Saves every feature in its order, each with its backup copy, the presets last. The base
    // parameters write ogParam.json, the screen's own path; that path, or empty text when they
    // could not.
    std::string saveParam() override;
    // Loads every feature in its order, each through its backup copies, the presets last; whether
    // the screen's own file (the base parameters) could be read. The others load all the same.
    bool loadParam() override;
    // The screen itself has no content: the base parameters own ogParam.json.
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;

    // The folder og<id> of the screen; empty without a manager.
    std::string getSaveDir() const { return m_storeDir; }
    SScreenGroupId getOutputGroupIdx() const { return m_basePara->getOutputGroupIdx(); }
    EOgScreenType GetOGScreenType() const { return m_basePara->GetOGScreenType(); }
    COutputGroupManger* getOutputGroupManger() const { return m_manager; }

    COutputGroupBasePara* getBasePara() const { return m_basePara.get(); }
    COutputGroupOsd* getOsd() const { return m_osd.get(); }
    COutputGroupLayer* getLayer() const { return m_layer.get(); }
    COutputGroupColor* getColor() const { return m_color.get(); }
    COutputGroupVsync* getVsync() const { return m_vsync.get(); }
    COutputGroupFade* getFade() const { return m_fade.get(); }
    COutputGroupRealTimeParam* getRealTimeParam() const { return m_realTimeParam.get(); }
    COutputGroupBackgroundImage* getImage() const { return m_image.get(); }
    COutputGroupPreset* getPreset() const { return m_preset.get(); }
    COutputGroupFreqMult* getFreqMult() const { return m_freqMult.get(); }
    COutputGroupOutPort* getOutputPort() const { return m_outputPort.get(); }
    COutputGroupSplitLine* getSplitLine() const { return m_splitLine.get(); }
    COutputGroup3D* get3D() const { return m_3D.get(); }
    COutputGroupOsdPicture* getOsdPic() const { return m_osdPic.get(); }
    OutputGroupVirtualPixel* getVirtualPixel() const { return m_virtualPixel.get(); }
    COutputGroupNetworkPort* getNetworkPort() const { return m_networkPort.get(); }

    // Adjusts a set of FPGA parameter kinds to the screen type before it is sent for this screen:
    // a video-port screen takes the output-port positions of video output (14 for 15); the others
    // take those of net ports (15 for 14) and never the video-output kind 60.
    void fitlerOutPosByScreenType(std::set<EFpgaParam>& params) const;
    // Sets the save-enabled flag of the screen and of each of its stored features: a parked screen
    // writes nothing, not even what was queued for it before it was parked.
    void setSavesEnabled(bool enabled);
    // Deletes the screen's quick files; called for every screen the manager deletes.
    void clearQuickFile();
    // A video-port screen whose vsync follows genlock or an input port gives its video output cards
    // that source's frame rate; other screens and sources without a rate are left alone.
    void SyncInOut(const tagSOGVsyncInfo& vsync);
    // Gives the screen's video output cards the frame rate `rate` (hundredths of a hertz): each card
    // whose EDID record has another rate takes it, gets its bit-width frames, is pushed and saved.
    void syncLcdModifyFreq(uint16_t rate);

private:
    COutputGroupManger* m_manager;
    // Held exclusively for the whole of a save and of a load.
    std::shared_mutex m_saveLoadMutex;
    std::shared_mutex m_quickFileMutex;

    // Created in this order; destroyed in the reverse one, the base parameters last.
    std::unique_ptr<COutputGroupBasePara> m_basePara;
    std::unique_ptr<COutputGroupOsd> m_osd;
    std::unique_ptr<COutputGroupLayer> m_layer;
    std::unique_ptr<COutputGroupColor> m_color;
    std::unique_ptr<COutputGroupVsync> m_vsync;
    std::unique_ptr<COutputGroupFade> m_fade;
    std::unique_ptr<COutputGroupRealTimeParam> m_realTimeParam;
    std::unique_ptr<COutputGroupBackgroundImage> m_image;
    std::unique_ptr<COutputGroupPreset> m_preset;
    std::unique_ptr<COutputGroupFreqMult> m_freqMult;
    std::unique_ptr<COutputGroupOutPort> m_outputPort;
    std::unique_ptr<COutputGroupSplitLine> m_splitLine;
    std::unique_ptr<COutputGroup3D> m_3D;
    std::unique_ptr<COutputGroupOsdPicture> m_osdPic;
    std::unique_ptr<OutputGroupVirtualPixel> m_virtualPixel;
    std::unique_ptr<COutputGroupNetworkPort> m_networkPort;

    // The features saved and loaded with the screen, in creation order: all but the presets and the
    // real-time parameters, which have no file (listing them would only log a failed save each time).
    std::vector<IBaseStoreParam*> m_storeList;

public:
    // The layer canvas (width, height).
    std::pair<uint32_t, uint32_t> getLayerCanvas() const
    {
        const SOGCanvas canvas = m_layer->getCanvas();
        return {canvas.size.width, canvas.size.height};
    }
    // The canvas size the FPGAs get, width in the low and height in the high 32 bits: the layer
    // canvas, or with 3D output the canvas of the 3D settings.
    uint64_t GetOGCanvasSizeToFpga() const
    {
        const auto [width, height] = m_3D->is3DEnable() ? m_3D->getCanvasToFpga() : getLayerCanvas();
        return uint64_t(width) | (uint64_t(height) << 32);
    }
};
