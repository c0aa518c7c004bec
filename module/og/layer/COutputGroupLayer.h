#pragma once

#include "core/interface/IDataToHost.h"
#include "core/interface/SBoardHotPlug.h"
#include "module/og/container/CDataContainerWithId.h"
#include "module/og/layer/SOGLayerInfoData.h"
#include "runtime/paramStore/IBaseStoreParam.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

class COutputGroup;
class COutputGroupIPC;
class CInputBoardSimulator;
class CInputPortSimulator;

// The layers of one screen in z-order (position 0 first), each under an id that stays while it
// lives, with the screen's canvas block. The validity bit of each layer follows its card, port and
// clip: it is recomputed on every layer change and whenever a card is plugged, pulled or reports
// new video. Everything is saved in the screen's oglayer.json.
class COutputGroupLayer : public IBaseStoreParam, public IDataToHost {
public:
    static constexpr uint32_t kInvalidId = 0xFFFFFFFF;
    using Layers = std::vector<SOGLayerInfoData>;
    using LayersWithId = std::vector<copiedDataWrapper<SOGLayerInfoData>>;

    // `screen` may be null (a layer list without a folder and without the card checks of a screen).
    explicit COutputGroupLayer(COutputGroup* screen);
    ~COutputGroupLayer() override;

    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;

    // ---- Readers (copies, taken under the shared lock).
    Layers getRawLayers() const;
    Layers GetOGLayersInfo() const { return getRawLayers(); }
    Layers GetOGLayersInfoNo3D() const { return getRawLayers(); }
    LayersWithId getLayers() const;
    bool GetOGLayerInfo(uint32_t id, SOGLayerInfoData& layer) const;
    uint32_t tranLayerIdxToId(uint32_t position) const;
    bool FindLayer(const tagSOGLayerVideo& video) const;
    // The list the FPGAs get: the 3D layer list while 3D output is in effect, else the layers.
    Layers getLayersToFpga() const;
    // getLayersToFpga, keeping the layers whose card exists, has the port and reports it valid.
    Layers getValidLayersToFpga() const;
    // The layers (never the 3D list) whose validity bit is set.
    Layers getVaildLayersToFpga() const;
    bool isInputBoardInLayer(const CInputBoardSimulator* board) const;
    bool isInputPortInLayer(const CInputPortSimulator* port) const;
    // The distinct available input cards the layers show, in order of first use.
    std::list<CInputBoardSimulator*> getInputBoardsInLayer() const;
    std::list<SBoard> getInputBoardKeysInLayerInfo() const;
    bool isAffectedBySubBoardHotPlug(const Message::tagSBoardHotPlug& message) const;

    SOGCanvas getCanvas() const;
    // Each stores the value and returns true when it differs from the stored one.
    bool SetOGCanvasSize(const tagSOGCanvasSize& size);
    bool SetOGCanvasCalculationMethod(const tagUOGCanvasCalculation& calculation);
    bool SetOGBoxDistribution(const tagSOGBoxDistribution& box);

    std::shared_ptr<COutputGroup> getOutputGroup() const;
    // The screen's IP-camera layout; lives as long as the layers.
    COutputGroupIPC* getIpc() const { return m_ipc.get(); }
    std::string getLayerSaveFilePath(uint32_t id) const;

    // ---- Changers.
    // The new layer's id (the smallest free one when the record carries none), kInvalidId on failure.
    uint32_t AddLayer(const SOGLayerInfoData& layer);
    SOGLayerInfoData _AddLayer(const SOGLayerInfoData& layer);
    std::vector<uint32_t> AddLayer(const std::vector<SOGLayerInfoData>& layers);
    // Stores the record under `id`; false when the id is in use.
    bool AddLayer(uint32_t id, const SOGLayerInfoData& layer);
    bool SetOGLayer(uint32_t id, const SOGLayerInfoData& layer);
    bool SetOGLayerVideo(uint32_t id, const tagSOGLayerVideo& video, bool unused = false);
    bool DeleteOGLayer(uint32_t id);
    bool moveOGlayer(uint32_t id, uint32_t referenceId, bool after);
    void updateLayerId();
    bool clearLayers();
    bool clearLayersAndRmFile();
    // No layers and a zero canvas block.
    bool init();
    // Recomputes the validity bit of every layer; true when one changed.
    bool updateLayerInfoValid();
    // After the cameras changed: deletes the camera-joint layers (video type 21) whose camera or
    // card is gone.
    void ModifyOutputGroupLayerInfo();

private:
    // The paired-port card of the slot and type, when it exists and is available, recomputes
    // which of its connectors are active.
    static void updatePairedPortValid(uint16_t slot, uint8_t boardType);
    void onBoardHotPlug(const Message::tagSBoardHotPlug& message);
    uint8_t screenId() const;

    COutputGroup* m_screen;
    std::string m_layerDir;
    mutable std::shared_mutex m_lock;  // guards m_layers
    CDataContainerWithId<SOGLayerInfoData> m_layers;
    mutable std::mutex m_canvasMutex;
    SOGCanvas m_canvas;
    std::unique_ptr<COutputGroupIPC> m_ipc;
};

// Reads and writes one layer as its own file (the older form of the layer files) or as one
// element of oglayer.json.
class COgLayerSave : public IBaseStoreParam {
public:
    COgLayerSave(COutputGroupLayer& owner, uint32_t id, const std::string& layerDir);

    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;

private:
    COutputGroupLayer& m_owner;
    uint32_t m_id;
};
