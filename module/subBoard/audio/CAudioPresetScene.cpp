/*
 * Keeps the audio preset scenes in an ordered list in memory and moves them to and from JSON
 * files. A change to a scene goes through changeScene or one of the list operations, which also
 * note its id in a queue. Saving walks the list, builds the id list and hands each queued scene to
 * a CAudioPresetSceneSave, which fetches that scene from its owner and turns it into JSON; loading
 * goes the other way, one scene file per listed id. The mutex is not recursive, so methods that
 * hold it call just the helpers that take no lock: findScene, addAudioPresetScene and addSaveId.
 */
#include "module/subBoard/audio/CAudioPresetScene.h"

#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/subBoard/audio/CAudioFunctionManger.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

namespace {
using Lock = std::lock_guard<std::mutex>;

// Reads a required number. False means the key is missing or jsonToBits refuses its value, and the
// target then keeps what it had. The cast narrows to the field's type, so the range of the number
// is not checked here.
template <class T>
bool numberOf(const nlohmann::json& object, const char* key, T& value)
{
    const auto it = object.find(key);
    uint64_t bits = 0;
    if (it == object.end() || !IBaseStoreParam::jsonToBits(*it, bits)) {
        return false;
    }
    value = static_cast<T>(bits);
    return true;
}

// The elements of an optional array key; none when it is missing or not an array.
const nlohmann::json& arrayOf(const nlohmann::json& object, const char* key)
{
    // Static because the function returns a reference: the empty array must outlive the call, and
    // both branches of the return hand out an existing object without copying it.
    static const nlohmann::json kEmpty = nlohmann::json::array();
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : kEmpty;
}

// Fills one connection from its JSON. The chained tests stop at the first missing key, so on false
// the record may be half filled and the caller has to drop it. The input count is not set here and
// stays 0.
bool readConn(const nlohmann::json& element, tagSAudioPresetSceneConnsInfo& conn)
{
    COMMON::tagSSetAudioInOutInterface& out = conn.outPort;
    if (!element.is_object() || !numberOf(element, "connId", conn.connId) ||
        !numberOf(element, "outPort_slot", out.slot) || !numberOf(element, "outPort_boardType", out.boardType) ||
        !numberOf(element, "outPort_boardIdx", out.boardIdx) || !numberOf(element, "outPort_srcType", out.srcType) ||
        !numberOf(element, "outPort_srcIdx", out.srcIdx)) {
        return false;
    }
    // A connection without an "inPorts" array is accepted with no inputs, but a single input
    // lacking a key rejects the connection, and with it the scene being loaded.
    for (const nlohmann::json& in : arrayOf(element, "inPorts")) {
        tagSSetAudioInInterface entry;
        if (!in.is_object() || !numberOf(in, "inPort_slot", entry.slot) ||
            !numberOf(in, "inPort_boardType", entry.boardType) || !numberOf(in, "inPort_boardIdx", entry.boardIdx) ||
            !numberOf(in, "inPort_srcType", entry.srcType) || !numberOf(in, "inPort_srcIdx", entry.srcIdx) ||
            !numberOf(in, "inPort_pageNum", entry.pageNum) ||
            !numberOf(in, "inPort_inputBoardMode", entry.inputBoardMode) ||
            !numberOf(in, "inPort_isMerge", entry.isMerge)) {
            return false;
        }
        conn.inPorts.push_back(entry);
    }
    return true;
}

// Works like readConn for one card: its three keys are required, the port array may be missing,
// and one incomplete port makes the whole card unreadable.
bool readBoard(const nlohmann::json& element, tagSAnsAudioPresetSceneBoardParamInfo& board)
{
    if (!element.is_object() || !numberOf(element, "boardSlot", board.slot) ||
        !numberOf(element, "boardType", board.boardType) || !numberOf(element, "boardIdx", board.boardIdx)) {
        return false;
    }
    for (const nlohmann::json& p : arrayOf(element, "audioPortParamInfo")) {
        tagSAudioPresetScenePortParamInfo port;
        if (!p.is_object() || !numberOf(p, "portType", port.portType) || !numberOf(p, "portIdx", port.portIdx) ||
            !numberOf(p, "portMode", port.mode) || !numberOf(p, "portVolumeEnable", port.volumeEnable) ||
            !numberOf(p, "portVolume", port.volume) || !numberOf(p, "portDelay", port.delay) ||
            !numberOf(p, "portMixSwitch", port.mixSwitch)) {
            return false;
        }
        board.ports.push_back(port);
    }
    return true;
}
}  // namespace

// With a null manager or an empty store directory the paths stay empty and no directory is
// created. The list file lies beside the scene directory, which is made later, when a
// CAudioPresetSceneSave is constructed.
CAudioPresetScene::CAudioPresetScene(CAudioFunctionManger* manager)
{
    m_storeDir = manager != nullptr ? manager->getStoreDir() : std::string{};
    if (!m_storeDir.empty()) {
        CConfigure::createDirectorys(m_storeDir);
        m_storePath = m_storeDir + "/sceneList.json";
        m_scenesDir = m_storeDir + "/audioScenes";
    }
}

// Empties the memory state only: files on disk stay. The id cursor goes back to 0, so the next
// generated id is 1.
void CAudioPresetScene::init()
{
    Lock lock(m_mutex);
    m_scenes.clear();
    m_saveIds.clear();
    m_lastGeneratedId = 0;
    m_curSceneId = 0;
}

// A linear search that returns the first match. The iterator is good only while the lock is held
// and until the list is next inserted into or erased from.
std::vector<tagSAudioPresetSceneInfo>::iterator CAudioPresetScene::findScene(uint16_t id)
{
    return std::find_if(m_scenes.begin(), m_scenes.end(),
                        [id](const tagSAudioPresetSceneInfo& scene) { return scene.id == id; });
}

// Searches upwards from the cursor and reserves the id by appending its empty scene under the same
// lock, so two callers cannot get the same one. With the cursor at 5 and scenes 6 and 7 present,
// the result is 8. Loading does not move the cursor, which is why each candidate is checked
// against the list.
uint16_t CAudioPresetScene::generateID()
{
    Lock lock(m_mutex);
    uint32_t candidate = m_lastGeneratedId + 1U;
    while (true) {
        // The cursor starts over, but this call still fails even if lower ids are free. With the
        // cursor at 2000 the candidate is 2001, so 0 is returned; the next call searches from 1
        // and can find a gap left by a deleted scene.
        if (candidate > kMaxSceneId) {
            m_lastGeneratedId = 0;
            spdlog::error("qmd_audio generateID() countSceneId > MAX");
            return 0;
        }
        if (findScene(static_cast<uint16_t>(candidate)) == m_scenes.end()) {
            break;
        }
        ++candidate;
    }
    m_lastGeneratedId = static_cast<uint16_t>(candidate);
    addAudioPresetScene(m_lastGeneratedId);
    return m_lastGeneratedId;
}

// Does not look for an existing scene with the id, so the caller has to know that it is unused;
// with a duplicate, findScene would reach just the first of the two.
bool CAudioPresetScene::addAudioPresetScene(uint16_t id)
{
    tagSAudioPresetSceneInfo scene;
    scene.id = id;
    m_scenes.push_back(std::move(scene));
    m_saveIds.insert(id);
    return true;
}

bool CAudioPresetScene::addSaveId(const std::vector<uint16_t>& ids)
{
    bool allNew = true;
    for (uint16_t id : ids) {
        spdlog::info("qmd_audio addSaveId id is {}", id);
        // The insert stands before the && so that it runs for every id. With the operands swapped,
        // the first id already queued would keep the later ones out: for {3, 4} with 3 queued, 4
        // is still added and the result is false.
        allNew = m_saveIds.insert(id).second && allNew;
    }
    return allNew;
}

// The common path of the setters: lookup, change and queueing happen under one lock, so a save
// cannot see the change without its queue entry. The callable runs with the mutex held and must
// not call a locking method of this class, or it would deadlock.
template <class F>
bool CAudioPresetScene::changeScene(uint16_t id, F&& change)
{
    Lock lock(m_mutex);
    const auto it = findScene(id);
    if (it == m_scenes.end()) {
        // Saving visits listed scenes only, so the entry of an id without a scene would never be
        // taken out of the queue.
        m_saveIds.erase(id);
        return false;
    }
    change(*it);
    m_saveIds.insert(id);
    return true;
}

bool CAudioPresetScene::setAudioPresetSceneName(uint16_t id, const std::string& name)
{
    return changeScene(id, [&](tagSAudioPresetSceneInfo& scene) { scene.name = name; });
}

bool CAudioPresetScene::setAudioPresetSceneConns(uint16_t id, const std::vector<tagSAudioPresetSceneConnsInfo>& conns)
{
    return changeScene(id, [&](tagSAudioPresetSceneInfo& scene) { scene.conns = conns; });
}

bool CAudioPresetScene::setAudioPresetScenePortParam(uint16_t id,
                                                     const std::vector<tagSAnsAudioPresetSceneBoardParamInfo>& boards)
{
    return changeScene(id, [&](tagSAudioPresetSceneInfo& scene) { scene.boards = boards; });
}

bool CAudioPresetScene::setAudioPresetSceneOneClickMute(uint16_t id, uint8_t mute)
{
    return changeScene(id, [&](tagSAudioPresetSceneInfo& scene) { scene.oneClickMute = mute; });
}

// Replaces the whole record, its id included, so info.id has to equal id: otherwise the scene
// would answer to another id than the one queued here.
bool CAudioPresetScene::setAudioPresetSceneInfo(uint16_t id, const tagSAudioPresetSceneInfo& info)
{
    return changeScene(id, [&](tagSAudioPresetSceneInfo& scene) { scene = info; });
}

bool CAudioPresetScene::clearAudioPresetScene(uint16_t id)
{
    Lock lock(m_mutex);
    const std::size_t before = m_scenes.size();
    m_scenes.erase(std::remove_if(m_scenes.begin(), m_scenes.end(),
                                  [id](const tagSAudioPresetSceneInfo& scene) { return scene.id == id; }),
                   m_scenes.end());
    // Nothing is left to write for this id. The list file loses it at the next save, because
    // paramToJson builds the id list from the scenes still present.
    m_saveIds.erase(id);
    return m_scenes.size() != before;
}

bool CAudioPresetScene::insertAudioPresetScene(uint16_t movedId, uint16_t targetId, tagEAudioInserFlag flag)
{
    Lock lock(m_mutex);
    auto moved = findScene(movedId);
    if (moved == m_scenes.end()) {
        return false;
    }
    // Taking the scene out first would leave no target to place it by and send it to the end.
    if (movedId == targetId) {
        return true;
    }
    // The scene is moved out before its slot is erased. Erasing shifts the later elements and
    // invalidates iterators, so the target is looked up only afterwards.
    tagSAudioPresetSceneInfo copy = std::move(*moved);
    m_scenes.erase(moved);
    auto target = findScene(targetId);
    if (target == m_scenes.end()) {
        m_scenes.push_back(std::move(copy));
    } else {
        // Insertion is in front of the given position, hence the step to the next one for behind.
        // Moving 1 behind 3 in 1, 2, 3, 4 leaves 2, 3, 4 after the erase and gives 2, 3, 1, 4; in
        // front of 3 it gives 2, 1, 3, 4. Behind the last scene the position is end(), which
        // appends.
        m_scenes.insert(flag == AudioInser_Behind ? std::next(target) : target, std::move(copy));
    }
    for (const tagSAudioPresetSceneInfo& scene : m_scenes) {
        spdlog::debug("qmd_audio CAudioPresetScene::insertAudioPresetScene id={}", scene.id);
    }
    addSaveId({movedId, targetId});
    return true;
}

// Returns a copy taken under the lock, so callers can walk it while the store changes; editing it
// does not alter the stored scenes.
std::vector<tagSAudioPresetSceneInfo> CAudioPresetScene::getAudioPresetSceneInfos() const
{
    Lock lock(m_mutex);
    return m_scenes;
}

// A result with id 0 tells that nothing was found, since generated ids start at 1.
tagSAudioPresetSceneInfo CAudioPresetScene::getAudioPresetSceneInfo(uint16_t id) const
{
    Lock lock(m_mutex);
    const auto it = std::find_if(m_scenes.begin(), m_scenes.end(),
                                 [id](const tagSAudioPresetSceneInfo& scene) { return scene.id == id; });
    return it != m_scenes.end() ? *it : tagSAudioPresetSceneInfo{};
}

// The index is a zero-based position in the present order, so it may name another scene after a
// move or delete. Past the end, id is left untouched.
bool CAudioPresetScene::getAudioPresetSceneID(uint16_t index, uint16_t& id) const
{
    Lock lock(m_mutex);
    if (index >= m_scenes.size()) {
        return false;
    }
    id = m_scenes[index].id;
    return true;
}

std::string CAudioPresetScene::getAudioPresetSceneSaveFilePath(uint16_t id) const
{
    return m_scenesDir + "/scene_id-" + std::to_string(id) + ".json";
}

std::set<uint16_t> CAudioPresetScene::getSaveIds() const
{
    Lock lock(m_mutex);
    return m_saveIds;
}

// Works on a copy of the list, so the mutex is free while files are written. A scene that is not
// queued still gets its id into the list, but its file is not rewritten.
bool CAudioPresetScene::paramToJson(nlohmann::json& json)
{
    json["idList"] = nlohmann::json::array();
    for (const tagSAudioPresetSceneInfo& scene : getAudioPresetSceneInfos()) {
        json["idList"].push_back(scene.id);
        {
            // The lock covers only the queue access. It has to be released before the save below,
            // because building the scene's JSON calls getAudioPresetSceneInfo, which takes the
            // same mutex.
            Lock lock(m_mutex);
            if (m_saveIds.erase(scene.id) == 0) {
                continue;
            }
        }
        // Out of the queue while it is written, so that a change made meanwhile queues it again;
        // back into the queue when the write fails, so that the next save tries once more.
        CAudioPresetSceneSave file(this, scene.id, m_scenesDir);
        if (CDualBackupParamStore(&file).saveParam().empty()) {
            spdlog::error("qmd_audio scene {} file not written, kept for the next save", scene.id);
            Lock lock(m_mutex);
            m_saveIds.insert(scene.id);
        }
    }
    return true;
}

// An id that is not a number, or whose scene file fails to load, is skipped and the rest are still
// loaded, so true does not mean that every listed scene is present.
bool CAudioPresetScene::loadParamFromJson(const nlohmann::json& json)
{
    const auto ids = json.is_object() ? json.find("idList") : json.end();
    if (ids == json.end() || !ids->is_array()) {
        return false;
    }
    for (const nlohmann::json& value : *ids) {
        uint64_t id = 0;
        if (!jsonToBits(value, id)) {
            continue;
        }
        CAudioPresetSceneSave file(this, static_cast<uint16_t>(id), m_scenesDir);
        if (!CDualBackupParamStore(&file).loadParam()) {
            spdlog::warn("qmd_audio scene {} could not be loaded, left out", id);
        }
    }
    return true;
}

// Holds only the owner pointer and the id, not the scene's data, so the owner must outlive this
// object.
CAudioPresetSceneSave::CAudioPresetSceneSave(CAudioPresetScene* owner, uint16_t id, const std::string& dir)
    : m_owner(owner), m_id(id)
{
    m_storeDir = dir;
    m_storePath = owner->getAudioPresetSceneSaveFilePath(id);
    CFileHandler::CreatedFolder(dir);
}

// Takes one copy of the scene, so the file shows a single state even if setters run meanwhile. The
// key names must match those that readConn, readBoard and loadParamFromJson ask for, or the scene
// is left out at the next load. The connection's two flags and its input count are not written.
bool CAudioPresetSceneSave::paramToJson(nlohmann::json& json)
{
    const tagSAudioPresetSceneInfo scene = m_owner->getAudioPresetSceneInfo(m_id);
    nlohmann::json conns = nlohmann::json::array();
    for (const tagSAudioPresetSceneConnsInfo& conn : scene.conns) {
        nlohmann::json inputs = nlohmann::json::array();
        for (const tagSSetAudioInInterface& in : conn.inPorts) {
            inputs.push_back({{"inPort_slot", in.slot},
                              {"inPort_boardType", in.boardType},
                              {"inPort_boardIdx", in.boardIdx},
                              {"inPort_srcType", in.srcType},
                              {"inPort_srcIdx", in.srcIdx},
                              {"inPort_pageNum", in.pageNum},
                              {"inPort_inputBoardMode", in.inputBoardMode},
                              {"inPort_isMerge", in.isMerge}});
        }
        conns.push_back({{"connId", conn.connId},
                         {"outPort_slot", conn.outPort.slot},
                         {"outPort_boardType", conn.outPort.boardType},
                         {"outPort_boardIdx", conn.outPort.boardIdx},
                         {"outPort_srcType", conn.outPort.srcType},
                         {"outPort_srcIdx", conn.outPort.srcIdx},
                         {"inPorts", std::move(inputs)}});
    }
    nlohmann::json boards = nlohmann::json::array();
    for (const tagSAnsAudioPresetSceneBoardParamInfo& board : scene.boards) {
        nlohmann::json ports = nlohmann::json::array();
        for (const tagSAudioPresetScenePortParamInfo& p : board.ports) {
            ports.push_back({{"portType", p.portType},
                             {"portIdx", p.portIdx},
                             {"portMode", p.mode},
                             {"portVolumeEnable", p.volumeEnable},
                             {"portVolume", p.volume},
                             {"portDelay", p.delay},
                             {"portMixSwitch", p.mixSwitch}});
        }
        boards.push_back({{"boardSlot", board.slot},
                          {"boardType", board.boardType},
                          {"boardIdx", board.boardIdx},
                          {"audioPortParamInfo", std::move(ports)}});
    }
    json["audioPresetSceneInfo"] = {{"id", scene.id},
                                    {"name", scene.name},
                                    {"connsInfo", std::move(conns)},
                                    {"boardParamInfos", std::move(boards)},
                                    {"oneClickMute", scene.oneClickMute}};
    return true;
}

// The id, name and oneClickMute are required, while missing connection or card arrays count as
// empty. The id comes from the file's content, not from its name or m_id.
bool CAudioPresetSceneSave::loadParamFromJson(const nlohmann::json& json)
{
    const auto info = json.is_object() ? json.find("audioPresetSceneInfo") : json.end();
    if (info == json.end() || !info->is_object()) {
        return false;
    }
    // The whole scene is read before it joins the list: a scene file that lacks a key the format
    // requires is left out as one that could not be read.
    tagSAudioPresetSceneInfo scene;
    const auto name = info->find("name");
    if (!numberOf(*info, "id", scene.id) || name == info->end() || !name->is_string() ||
        !numberOf(*info, "oneClickMute", scene.oneClickMute)) {
        return false;
    }
    scene.name = name->get<std::string>();
    for (const nlohmann::json& element : arrayOf(*info, "connsInfo")) {
        tagSAudioPresetSceneConnsInfo conn;
        if (!readConn(element, conn)) {
            return false;
        }
        scene.conns.push_back(std::move(conn));
    }
    for (const nlohmann::json& element : arrayOf(*info, "boardParamInfos")) {
        tagSAnsAudioPresetSceneBoardParamInfo board;
        if (!readBoard(element, board)) {
            return false;
        }
        scene.boards.push_back(std::move(board));
    }
    m_owner->addAudioPresetScene(scene.id);
    m_owner->setAudioPresetSceneInfo(scene.id, scene);
    return true;
}
