#pragma once

#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "module/og/presetScenes/CPresetSceneInfo.h"
#include "runtime/paramStore/IBaseStoreParam.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

class COutputGroup;

namespace Message {
struct tagSBoardHotPlug;
}

// Where insertPresetScene puts the moved preset: after the target for 1, before it otherwise.
enum tagEInserFlag : uint8_t {
    InsertFlag_Before = 0,
    InsertFlag_After = 1,
};

// What a load does with the presets around the loaded one first.
enum ELoadPresetMethod : int {
    // A host's load: up to ten loaded presets from the loaded one on are read and announced.
    LoadPresetMethod_Host = 0,
    // A load by cyclic playback: one background batch is read and announced.
    LoadPresetMethod_Cyclically = 1,
};

// The presets of one screen: up to 2000 named snapshots under ids 0 to 1999, in the order the
// hosts see them. File ogPreset.json in the screen folder lists the ids; each preset has a file of
// its own in the folder presetScene, written only when its id is queued and read only when needed
// (placeholders with valid flag 0 stand for presets not read yet). Owns the screen's scene groups.
//
// Locks: the list lock guards the preset list and the upload window; the save queue and the
// pending-load ids have a mutex each. The only nesting is the list lock before the save-queue
// mutex. No file is written and no screen feature is called while the list lock is held.
class COutputGroupPreset : public IBaseStoreParam {
public:
    static constexpr uint16_t kMaxPresetId = 2000;
    static constexpr uint16_t kAllPresets = 0xFFFF;
    static constexpr std::size_t kBatchSize = 10;
    static constexpr int kStartupBatches = 10;
    // setPushParam of the preset-add push keeps this many presets of the upload window at most.
    static constexpr std::size_t kMaxAnnouncedPresets = 20;

    explicit COutputGroupPreset(COutputGroup* screen);
    ~COutputGroupPreset() override;
    COutputGroupPreset(const COutputGroupPreset&) = delete;
    COutputGroupPreset& operator=(const COutputGroupPreset&) = delete;

    // ---- Lifecycle and persistence
    void init();
    bool clearPresetScene();
    // Writes ogPreset.json (and first the queued preset files), then the scene groups. Empty text
    // also when a queued preset file could not be written: its id stays queued, and the save
    // thread keeps the store pending until a later pass writes it.
    std::string saveParam() override;
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    // ogPreset.json, the scene groups, then up to ten batches of preset files.
    bool loadParam() override;
    // Queues the preset's file for the next save; false when it is queued already.
    bool addSaveId(uint32_t id);
    // Packs the preset folder into presetScene.zip beside it for a parameter backup. The backup
    // that calls this removes the zip once its own archive holds it: a zip left in the screen
    // folder is unpacked over the presets at the next start.
    bool packPresetInfoToZip();
    // Replaces the preset folder by the contents of a zip left beside it (a restored backup).
    // Whether the folder was replaced; a zip that could not be unpacked whole is kept, and so is
    // the folder.
    bool unpackPresetInfoFromZip();

    // ---- Queries (copies)
    std::vector<CPresetSceneInfo> getPresetSceneInfos() const;
    std::vector<CPresetSceneInfo> getUploadPresetSceneInfos() const;
    std::vector<CPresetSceneInfo> getVaildPresetSceneInfos() const;
    // The first preset with the id; the caller holds the list lock.
    CPresetSceneInfo* getPresetSceneUnlock(uint32_t id);
    bool presetSceneIdxExist(uint16_t position) const;
    uint32_t transPresetSceneIdxToId(uint16_t position) const;
    std::string getPresetSceneName(uint32_t id);
    uint32_t getPresetLoadColorAndBrightParam(uint32_t id);
    tagSPresetSceneOGInfo getPresetSceneOGInfo(uint32_t id);
    void setPresetSceneInfos(const std::vector<CPresetSceneInfo>& presets);

    // ---- Changes
    bool creatPresetSceneID(uint16_t candidate, uint16_t& outId);
    bool savePresetScene(const std::string& name, uint8_t loadColorAndBright, uint16_t& outId);
    bool savePresetScene(uint8_t loadColorAndBright, uint32_t count);
    void replacePresetScene(uint32_t id);
    tagSPresetSceneOGInfo getNowNeedtoSavePresetSceneOGInfo() const;
    bool setPresetSceneName(uint32_t id, const std::string& name);
    bool setLoadColorAndBrightParam(uint32_t id, uint8_t load);
    bool insertPresetScene(uint32_t movedId, uint32_t targetId, uint8_t flag);
    bool deletePresetScene(uint16_t id);
    bool deleteMultiPresetScene(const std::vector<uint16_t>& ids);
    bool deletePresetParam(const std::vector<uint16_t>& ids);

    // ---- Loading a preset onto the screen
    // Applies the preset to the screen; true only when it exists and its load-colour-and-bright
    // flag is set. A host's load queues the changed features for saving; a step of the cyclic
    // playback queues none, so that playback does not rewrite the files every few seconds.
    bool loadPresetScene(uint16_t id, ELoadPresetMethod method);
    // Layers and split lines always, colour and brightness when `applyColor`; queues the changed
    // features for saving.
    void setOgInfoFromPresetScene(bool applyColor, const tagSPresetSceneOGInfo& info);

    // ---- Lazy loading
    // Reads the preset's file when the preset is still a placeholder; true when a read was tried.
    bool isNeedReloadParamFormFile(uint32_t id);
    // Reads one pending preset file; true when the preset is now loaded.
    bool loadPresetInfoFromFile(uint32_t id);
    bool idIsExistNeedToLoadIds(uint32_t id);
    bool addPresetInfo(const CPresetSceneInfo& preset);
    // Reads up to ten pending files (the given ids, or the scene groups' then the store's pending
    // ids); the ids loaded.
    std::vector<uint32_t> update10PresetInfoFormFile(const std::vector<uint32_t>& ids);
    // Pushes the first ten ids, one preset-add push each.
    void uploadMaxPresetInfoCnt10(const std::vector<uint32_t>& ids);
    void update10PresetInfoIfNeedToLoadIDsExist();
    void setUploadPresetSceneInfos(const std::vector<CPresetSceneInfo>& presets);

    // ---- Preset files (the index, the older index layout and one preset per file)
    std::string getPresetIDPath(uint32_t id) const;
    static void SavePresetSceneInfoHeader(nlohmann::json& json, const CPresetSceneInfo& preset);
    static void SavePresetSceneOGInfo(nlohmann::json& json, const CPresetSceneInfo& preset);
    static void LoadPresetSceneInfoHeader(const nlohmann::json& json, CPresetSceneInfo& preset);
    static void LoadPresetSceneOGInfo(const nlohmann::json& json, CPresetSceneInfo& preset);

    std::vector<uint32_t> getSaveIdsForTesting();
    std::vector<uint32_t> getNeedLoadIdsForTesting();

    COutputGroup* getOutputGroup() const { return m_screen; }
    COgPresetScenesGroup* getOgPresetScenesGroup() const { return m_sceneGroups.get(); }
    std::string getPresetDir() const { return m_presetDir; }

private:
    void onBoardHotPlug(const Message::tagSBoardHotPlug& message);
    void removeNeedLoadId(uint32_t id);
    uint8_t screenId() const;
    // setOgInfoFromPresetScene without the save: the features it changed (none when the screen
    // lacks its layer or colour object).
    std::set<IBaseStoreParam*> applyPresetSceneToScreen(bool applyColor, const tagSPresetSceneOGInfo& info);

    std::vector<CPresetSceneInfo> m_presets;
    std::vector<CPresetSceneInfo> m_uploadWindow;
    COutputGroup* m_screen;
    std::string m_presetDir;
    mutable std::shared_mutex m_listLock;
    std::mutex m_saveIdMutex;
    std::vector<uint32_t> m_saveIds;
    // Set by paramToJson when a queued preset file failed to write and was queued again.
    std::atomic<bool> m_presetFileFailed{false};
    std::mutex m_needLoadMutex;
    std::vector<uint32_t> m_needLoadIds;
    // Last: made when the folders are known, gone before the rest.
    std::unique_ptr<COgPresetScenesGroup> m_sceneGroups;
};

// The file of one preset, presetScene/presetSceneID_<id>.json, for one write or one read.
class COgPresetSave : public IBaseStoreParam {
public:
    COgPresetSave(COutputGroupPreset* store, uint32_t id, const std::string& presetDir);

    // The preset of this id from the store's list (header and snapshot).
    bool paramToJson(nlohmann::json& json) override;
    // Takes the header and the snapshot; loaded only when the file held both.
    bool loadParamFromJson(const nlohmann::json& json) override;

    bool isLoaded() const { return m_loaded; }
    const CPresetSceneInfo& getPreset() const { return m_preset; }

private:
    COutputGroupPreset* m_store;
    uint32_t m_id = 0xFFFFFFFF;
    CPresetSceneInfo m_preset;
    bool m_loaded = false;
};
