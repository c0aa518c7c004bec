#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/thread/IBaseThread.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class COutputGroupPreset;
class CLoadPresetSceneCyclicallyThread;

// One scene of a group: the preset it shows, a list id the host keeps with it, and how long it is
// shown in cyclic playback (seconds).
struct tagSOGPresetSceneGroupSceneInfo {
    uint16_t presetSceneId = 0;
    uint16_t listId = 0;
    uint16_t interval = 10;

    bool operator==(const tagSOGPresetSceneGroupSceneInfo&) const = default;
};

struct tagSOGPresetSceneGroupName {
    std::string name;
};

// One scene group of a screen. The current scene id and position follow playback and are not saved.
struct tagSOGPresetSceneGroup {
    uint16_t id = 0;
    uint8_t cyclicFlag = 0;
    uint16_t curPresetSceneId = 0;
    tagSOGPresetSceneGroupName name;
    std::vector<tagSOGPresetSceneGroupSceneInfo> scenes;
    uint16_t curPosition = 0;
};

// The scene groups of one screen: named, ordered lists of the screen's presets with display times.
// Owned by the screen's preset store; owns the screen's playback thread and tells it which group to
// play. Keeps the preset ids the groups use so that the store reads those preset files first.
// File presetScene/sceneGroup/sceneGroup.json in the screen folder.
//
// Operations with `noSave` set change memory only; otherwise a change queues a deferred save of
// this object alone.
class COgPresetScenesGroup : public IBaseStoreParam {
public:
    static constexpr uint16_t kAllGroups = 0xFFFF;

    explicit COgPresetScenesGroup(COutputGroupPreset* owner);
    ~COgPresetScenesGroup() override;

    // Ends the cyclic playback and waits for a step in progress, so that the screen and its preset
    // store can be taken apart after it. Called before the store lets go of this object: a step
    // loads presets through the store that owns it.
    void stopPlayback();

    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    bool saveSceneGroup(nlohmann::json& json);
    // Replaces every group and the need-to-load list from "og_scene_group" of `json`.
    bool loadSceneGroup(const nlohmann::json& json);

    // Removes every group and stops playback; the need-to-load list stays.
    void init();

    bool NewPresetSceneGroupById(uint16_t id, bool noSave = true);
    // The smallest free id from 1 into `outId`; false (and outId 1) when every id is taken.
    bool NewPresetSceneGroup(uint16_t& outId, bool noSave);
    // 0 when 1 to 65535 are all taken.
    uint16_t findUnusedSceneGroupId();
    void DeletePresetSceneGroup(uint16_t id);
    // Changes the scenes at the positions given as keys; see the definition.
    bool setPersetSceneTime(uint16_t id, const std::map<uint16_t, tagSOGPresetSceneGroupSceneInfo>& entries,
                            bool noSave);
    // Whether the flag changed.
    bool EnableLoadOGPresetSceneGroupCyclically(uint16_t id, uint8_t enable, bool noSave);
    bool SetOGPresetSceneGroupName(uint16_t id, const std::string& name, bool noSave);
    bool SetOGPresetSceneGroupPresetScenes(uint16_t id, const std::vector<tagSOGPresetSceneGroupSceneInfo>& scenes,
                                           bool noSave);
    bool SetOGCyclicallyLoadPresetSceneCurrentId(uint16_t id, uint16_t position, bool noSave);

    bool GetOGPresetSceneGroup(uint16_t id, tagSOGPresetSceneGroup& out);
    std::vector<tagSOGPresetSceneGroup> GetOGPresetSceneGroups();
    std::vector<tagSOGPresetSceneGroup> GetVectorOGPresetSceneGroup();
    void GetOGPresetSceneGroupNumAndIds(uint32_t& count, std::vector<uint32_t>& ids);
    // The first group with its cyclic flag set.
    bool GetOGCyclicallyLoadCurrentPresetSceneGroup(tagSOGPresetSceneGroup& out);
    bool GetOGCyclicallyLoadCurrentPresetSceneGroup(uint16_t id, tagSOGPresetSceneGroup& out);

    // Drops the scenes of the given (deleted) presets from every group; 0xFFFF empties every group.
    void checkOGSceneGroupValid(const std::vector<uint16_t>& ids);
    void checkOGSceneGroupValid(uint16_t id);

    void closeCyclicallyThread(EThreadOpt opt);
    void dealCyclicallyThread();

    std::vector<uint32_t> getNeedLoadIDsFormFile();
    void removeOneNeedLoadId(uint32_t id);
    void clearNeedToLoadIds();

    CLoadPresetSceneCyclicallyThread* getCyclicallyThread() const { return m_thread.get(); }
    COutputGroupPreset* getOwner() const { return m_owner; }

private:
    // Queues a deferred save of this object alone.
    void queueSave();
    tagSOGPresetSceneGroup* findUnlocked(uint16_t id);
    uint8_t screenId() const;

    COutputGroupPreset* m_owner;
    std::mutex m_mutex;
    std::unique_ptr<CLoadPresetSceneCyclicallyThread> m_thread;
    std::vector<tagSOGPresetSceneGroup> m_groups;
    std::vector<uint32_t> m_needLoadIds;
};
