#pragma once

#include "module/subBoard/audio/CAudioSwitchConn.h"
#include "runtime/paramStore/IBaseStoreParam.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CAudioFunctionManger;

// One connection of a scene. The two flags are set whenever a record is made; the input count is
// what a capture counted (0 after loading): readers count the input list instead.
struct tagSAudioPresetSceneConnsInfo {
    uint8_t flag = 1;
    uint16_t connId = 0;
    COMMON::tagSSetAudioInOutInterface outPort;
    uint8_t flag2 = 1;
    uint8_t inPortNum = 0;
    std::vector<tagSSetAudioInInterface> inPorts;
};

// The settings of one port of a card in a scene.
struct tagSAudioPresetScenePortParamInfo {
    uint8_t portType = 0;
    uint8_t portIdx = 0;
    uint8_t mode = 0;
    uint8_t volumeEnable = 0;
    uint8_t volume = 0;
    uint32_t delay = 0;
    uint8_t mixSwitch = 0;
};

// The settings of one card in a scene.
struct tagSAnsAudioPresetSceneBoardParamInfo {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    std::vector<tagSAudioPresetScenePortParamInfo> ports;
};

// One scene: id 1 to 2000 (0 in an empty record), name, connections, card settings, mute.
struct tagSAudioPresetSceneInfo {
    uint16_t id = 0;
    std::string name;
    std::vector<tagSAudioPresetSceneConnsInfo> conns;
    std::vector<tagSAnsAudioPresetSceneBoardParamInfo> boards;
    uint8_t oneClickMute = 0;
};

// Where a moved scene goes: 1 behind its target, anything else in front of it.
enum tagEAudioInserFlag : uint8_t {
    AudioInser_Front = 0,
    AudioInser_Behind = 1,
};

// The audio preset scenes: an ordered list (the order the hosts see), the id cursor, the scene
// last stored or recalled, and the ids whose files the next save writes. The list goes to
// audio/sceneList.json, each scene to audio/audioScenes/scene_id-<id>.json.
class CAudioPresetScene : public IBaseStoreParam {
public:
    static constexpr uint16_t kMaxSceneId = 2000;

    explicit CAudioPresetScene(CAudioFunctionManger* manager);

    void init();
    // The next id above the cursor that no scene uses, with an empty scene appended; 0 (logged)
    // when the cursor runs past 2000, which starts it over.
    uint16_t generateID();
    // Appends an empty scene with the id and queues its file. Unlocked: for callers holding the lock.
    bool addAudioPresetScene(uint16_t id);
    // Queues the ids' files; false when one was queued already. Unlocked: for callers holding the lock.
    bool addSaveId(const std::vector<uint16_t>& ids);

    bool setAudioPresetSceneName(uint16_t id, const std::string& name);
    bool setAudioPresetSceneConns(uint16_t id, const std::vector<tagSAudioPresetSceneConnsInfo>& conns);
    bool setAudioPresetScenePortParam(uint16_t id, const std::vector<tagSAnsAudioPresetSceneBoardParamInfo>& boards);
    bool setAudioPresetSceneOneClickMute(uint16_t id, uint8_t mute);
    bool setAudioPresetSceneInfo(uint16_t id, const tagSAudioPresetSceneInfo& info);
    // Removes every scene with the id; its file stays but is no longer listed.
    bool clearAudioPresetScene(uint16_t id);
    // Moves the scene in front of (or behind, flag 1) the target, or to the end without a target.
    // Moving a scene onto itself changes nothing.
    bool insertAudioPresetScene(uint16_t movedId, uint16_t targetId, tagEAudioInserFlag flag);

    std::vector<tagSAudioPresetSceneInfo> getAudioPresetSceneInfos() const;
    // The default record when no scene has the id.
    tagSAudioPresetSceneInfo getAudioPresetSceneInfo(uint16_t id) const;
    bool getAudioPresetSceneID(uint16_t index, uint16_t& id) const;
    bool setCurSceneId(uint16_t id)
    {
        m_curSceneId = id;
        return true;
    }
    uint16_t getCurSceneId() const { return m_curSceneId.load(); }
    std::string getAudioPresetSceneSaveFilePath(uint16_t id) const;
    std::string getScenesDir() const { return m_scenesDir; }
    std::set<uint16_t> getSaveIds() const;

    // The list file; writes the file of every queued scene on the way.
    bool paramToJson(nlohmann::json& json) override;
    // Loads the scenes the list file names, in its order; false without an "idList" array.
    bool loadParamFromJson(const nlohmann::json& json) override;

private:
    // Unlocked: the first scene with the id, or the end.
    std::vector<tagSAudioPresetSceneInfo>::iterator findScene(uint16_t id);
    template <class F>
    bool changeScene(uint16_t id, F&& change);

    mutable std::mutex m_mutex;
    uint16_t m_lastGeneratedId = 0;
    std::atomic<uint16_t> m_curSceneId{0};
    std::vector<tagSAudioPresetSceneInfo> m_scenes;
    std::string m_scenesDir;
    std::set<uint16_t> m_saveIds;
};

// The file of one scene, as the parameter store reads and writes it.
class CAudioPresetSceneSave : public IBaseStoreParam {
public:
    CAudioPresetSceneSave(CAudioPresetScene* owner, uint16_t id, const std::string& dir);

    bool paramToJson(nlohmann::json& json) override;
    // Appends the file's scene to the owner; false without "audioPresetSceneInfo" or with a
    // required key missing.
    bool loadParamFromJson(const nlohmann::json& json) override;

private:
    CAudioPresetScene* m_owner;
    uint16_t m_id;
};
