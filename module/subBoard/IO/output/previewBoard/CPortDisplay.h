#pragma once

#include "module/og/container/CDataContainerWithId.h"
#include "module/subBoard/IO/output/previewBoard/PreviewDisplayRecords.h"
#include "runtime/utils/CDataStateMachine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace boost {
class shared_mutex;
}
class CPreviewVideoOutputPortSimulator;

namespace previewboard {

// Everything that decides what one output of the preview card shows. A setter changes the data
// under the exclusive lock and only marks which kinds of data changed; before the lock is released
// the marks are worked off in id order with the lock turned shared, so that readers on other
// threads proceed while the card is told, the hosts are pushed and the card's file is queued, and
// no other setter can come in between.
class CPortDisplay : public CDataStateMachine {
public:
    enum EDataState : uint16_t {
        State_PreviewLayoutLayers = 0,
        State_EchoLayoutLayers = 1,
        State_WriteLockToReadLock = 2,
        State_DisplayMode = 3,
        State_MultiPageNum = 4,
        State_MultiPageCarousel = 5,
        State_CurrLayerCnt = 6,
        State_CurrLayerDetails = 7,
        State_Scenes = 8,
        State_SceneCnt = 9,
        State_SceneNames = 10,
        State_SceneDetails = 11,
        State_GlobalLogo = 12,
        State_ExclusiveDisplay = 13,
        State_CurrGuides = 14,
        State_CustomGuides = 15,
        State_PortBasicInfo = 16,
        State_StorageData = 17,
    };
    static constexpr uint32_t kMaxCurrLayers = 100;
    static constexpr uint32_t kMaxScenes = 100;
    static constexpr uint32_t kMaxCustomGuides = 5;
    static constexpr uint8_t kModeSinglePage = 3;
    static constexpr uint8_t kModeMultiPage = 4;
    static constexpr uint8_t kModeCustom = 5;

    CPortDisplay(CPreviewVideoOutputPortSimulator* port, EDefaultDisplaySource source);
    ~CPortDisplay() override;
    CPortDisplay(const CPortDisplay&) = delete;
    CPortDisplay& operator=(const CPortDisplay&) = delete;

    // Back to the initial state, without telling anyone.
    void init();

    // ---- Getters: each a copy taken under the shared lock.
    SDisplayModeInfo getDisplayModeInfo() const;
    SMultiPageModeInfo getMultiPageModeInfo() const;
    SGlobalLogo getGlobalLogo() const;
    SLayerExclusiveDisplay getExclusiveDisplay() const;
    SCurrGuides getCurrGuides() const;
    std::vector<copiedDataWrapper<SMultiGuides>> getCustomGuides() const;
    std::vector<copiedDataWrapper<SLayer>> getCurrLayers() const;
    std::vector<uint32_t> getSceneIds() const;
    std::vector<copiedDataWrapper<std::string>> getSceneNames(const std::vector<uint32_t>& ids) const;
    std::vector<copiedDataWrapper<std::vector<SLayer>>> getSceneDetails(const std::vector<uint32_t>& ids) const;
    EDefaultDisplaySource getDefaultDisplaySource() const { return m_defaultDisplaySource; }
    CPreviewVideoOutputPortSimulator* getPort() const { return m_port; }

    // The layout layers whose border the user changed: source and border, geometry zero. The
    // caller holds the lock (shared at least).
    std::vector<SLayer> getModifiedBorderPreviewLayers();
    std::vector<SLayer> getModifiedBorderEchoLayers();

    // ---- Layout inputs: the card link hands every new layout to every port.
    void setPreviewLayoutLayers(const std::vector<tagSPreviewSignalLayout>& layouts, bool notify);
    void setEchoLayoutLayers(const std::vector<tagSEchoScreenLayout>& layouts, bool notify);
    void onPreviewLayoutLayersChange();
    void onEchoLayoutLayersChange();
    // Drops layers of screens that no longer exist from the custom layers and the scenes.
    void synchronizeCustomAndSceneLayers();

    // ---- Host operations. Each changes only what differs, in the display modes it works in, and
    // leaves the sending, pushing and saving to the states it raises.
    using SLayerSourceAndGeometry = std::tuple<SLayerSource, SLayerGeometry>;
    void setDisplayModeInfo(const SDisplayModeInfo& info);
    void setMultiPageModePageNum(uint8_t page);
    void setMultiPageModePageCarousel(bool enabled, uint16_t interval);
    void setGlobalLogo(const SGlobalLogo& logo);
    void setExclusiveDisplay(const SLayerExclusiveDisplay& display);
    void setCurrGuideSwitch(bool visible);
    void setCurrGuideDetails(const std::vector<SSingleGuide>& guides);
    void saveCustomGuide();
    void loadCustomGuide(uint32_t id);
    void removeCustomGuide(uint32_t id);
    // The layer list operations work in the custom mode only; the borders in every mode.
    void addCurrLayers(const std::vector<SLayer>& layers);
    void removeCurrLayers(const std::vector<uint32_t>& ids);
    void clearCurrLayers();
    void setCurrLayers(const std::vector<copiedDataWrapper<SLayerSourceAndGeometry>>& items);
    void setCurrLayerBorders(const std::vector<copiedDataWrapper<SLayerBorder>>& items);
    void saveScene(const std::string& name);
    void loadScene(uint32_t id);
    void removeScenes(const std::vector<uint32_t>& ids);
    void clearScenes();
    void setSceneNames(const std::vector<copiedDataWrapper<std::string>>& items);
    void moveScene(uint32_t id, uint32_t targetId, bool after);
    void repairScene(uint32_t id);

    // ---- Regeneration of the layers on screen; the exclusive lock is held.
    void generateCurrLayers();
    void generateSinglePageModeLayers();
    void generateMultiPageModeLayers();

    // The setter protocol every setter follows: `change` runs under the exclusive lock and marks
    // the data states it calls for; they are worked off before the lock goes.
    void runSetter(const std::function<void()>& change);

    // ---- Raw access for the port's file reader and writer. The writer holds the shared lock
    // (lockShared / unlockShared); the reader holds the exclusive one (lock / unlock), since a
    // backup restore loads the card's file on its own thread while host commands change the display.
    void lockShared() const;
    void unlockShared() const;
    void lock();
    void unlock();
    SDisplayModeInfo& displayModeInfo() { return m_displayModeInfo; }
    SMultiPageModeInfo& multiPageModeInfo() { return m_multiPageModeInfo; }
    SGlobalLogo& globalLogo() { return m_globalLogo; }
    SLayerExclusiveDisplay& exclusiveDisplay() { return m_exclusiveDisplay; }
    SCurrGuides& currGuides() { return m_currGuides; }
    CDataContainerWithId<SMultiGuides>& customGuides() { return m_customGuides; }
    CDataContainerWithId<SLayer>& previewLayoutLayers() { return m_previewLayoutLayers; }
    CDataContainerWithId<SLayer>& echoLayoutLayers() { return m_echoLayoutLayers; }
    CDataContainerWithId<SLayer>& customLayers() { return m_customLayers; }
    CDataContainerWithId<SLayer>& currLayersContainer() { return m_currLayers; }
    CDataContainerWithId<SScene>& scenes() { return m_scenes; }

    // Whether the running setter's lock has been turned shared (for the tests of the lock protocol).
    bool isReadLockHeld() const { return m_readLockHeld; }

private:
    class data_lock_guard;
    static std::map<uint16_t, Action> handlers(CPortDisplay* self);

    // Keep the custom layers in step with the current ones; the exclusive lock is held.
    void synchronizeCurrLayerCnt(const std::vector<uint32_t>& ids);
    void synchronizeCurrLayerDetails(const std::vector<uint32_t>& ids);
    // Clears the exclusive display and tells the card at once, when it is on.
    void switchExclusiveDisplayOff();
    std::vector<SLayer> currLayersByIdOrder();

    void onWriteLockToReadLock();
    void onDisplayModeChange();
    void onMultiPageModePageNumChange();
    void onMultiPageModePageCarouselChange();
    void onCurrLayerCntChange();
    void onCurrLayerDetailsChange();
    void onScenesChange();
    void onSceneCntChange();
    void onSceneNamesChange();
    void onSceneDetailsChange();
    void onGlobalLogoChange();
    void onExclusiveDisplayChange();
    void onCurrGuidesChange();
    void onCustomGuidesChange();
    void onPortBasicInfoChange();
    void onStorageDataChange();

    // Pushes the answer object of class T for this port (or for its scenes, `sceneIds`).
    template <class T>
    void pushPortAnswer();
    template <class T>
    void pushSceneAnswer(const std::vector<uint32_t>& sceneIds);
    // The kept (non-empty) preview layout layers with their quadrant.
    struct SQuadrantLayer {
        uint32_t id;
        const SLayer* layer;
        uint32_t quadrant;
    };
    std::vector<SQuadrantLayer> previewLayersByQuadrant();
    bool previewShowsNothing() const;

    std::unique_ptr<boost::shared_mutex> m_lock;
    bool m_readLockHeld = false;
    CPreviewVideoOutputPortSimulator* const m_port;
    const EDefaultDisplaySource m_defaultDisplaySource;
    CDataContainerWithId<SLayer> m_previewLayoutLayers;
    CDataContainerWithId<SLayer> m_echoLayoutLayers;
    SDisplayModeInfo m_displayModeInfo;
    SMultiPageModeInfo m_multiPageModeInfo;
    CDataContainerWithId<SLayer> m_customLayers;
    SGlobalLogo m_globalLogo;
    SLayerExclusiveDisplay m_exclusiveDisplay;
    SCurrGuides m_currGuides;
    CDataContainerWithId<SMultiGuides> m_customGuides;
    CDataContainerWithId<SLayer> m_currLayers;
    CDataContainerWithId<SScene> m_scenes;
};

}  // namespace previewboard
