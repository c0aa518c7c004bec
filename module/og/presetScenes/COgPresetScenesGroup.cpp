/*
 * Keeps the scene groups of one screen, stores them as JSON and steers the thread that plays them.
 * The groups sit in a vector behind one mutex; most edits change it under the lock, release the
 * lock and then queue a save unless the caller asks for none. Loading goes through the same edit
 * methods with saving off. Enabling a group first hands the thread a playback record and then lets
 * it decide whether to run. The thread reads the groups back through this object, so calls that
 * may wait for it or make it read them are made without the mutex held.
 */
#include "module/og/presetScenes/COgPresetScenesGroup.h"

#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/presetScenes/CLoadPresetSceneCyclicallyThread.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_set>

namespace {
// Saving and loading share these keys, and they are part of the file format: renaming one makes
// that value unreadable in files already written.
const char* const kGroupsKey = "og_scene_group";
const char* const kIdKey = "og_scene_group_id";
const char* const kFlagKey = "og_scene_group_flag";
const char* const kNameKey = "og_scene_group_name";
const char* const kScenesKey = "og_scene_group_id_list";
const char* const kSceneIdKey = "og_scene_group_scene_id";
const char* const kSceneListIdKey = "og_scene_group_scene_list_id";
const char* const kSceneIntervalKey = "og_scene_group_scene_interval";

// A JSON number (a floating one truncated) in the low bits of `field`; anything else leaves it.
template <class Field>
bool takeNumber(const nlohmann::json& object, const char* key, Field& field)
{
    // Callers make sure that `object` is a JSON object first. The last cast checks no range, so
    // 65537 read into a uint16_t gives 1.
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return false;
    }
    if (found->is_number_float()) {
        field = static_cast<Field>(static_cast<int64_t>(found->get<double>()));
    } else if (found->is_number_unsigned()) {
        field = static_cast<Field>(found->get<uint64_t>());
    } else {
        field = static_cast<Field>(found->get<int64_t>());
    }
    return true;
}
}  // namespace

COgPresetScenesGroup::COgPresetScenesGroup(COutputGroupPreset* owner) : m_owner(owner)
{
    m_thread =
        std::make_unique<CLoadPresetSceneCyclicallyThread>(owner != nullptr ? owner->getOutputGroup() : nullptr, this);
    // The thread is made when playback first starts. Made here, it would start while the screen
    // that owns these groups is still being built and not yet held by its shared owner.
    if (owner != nullptr && !owner->getPresetDir().empty()) {
        m_storeDir = owner->getPresetDir() + "/sceneGroup";
        m_storePath = m_storeDir + "/sceneGroup.json";
        CFileHandler::CreatedFolder(m_storeDir);
    }
}

COgPresetScenesGroup::~COgPresetScenesGroup()
{
    // Playback stops while m_groups and m_mutex still exist, because a tick reads the groups
    // through this object.
    stopPlayback();
    m_thread.reset();
}

void COgPresetScenesGroup::stopPlayback()
{
    if (m_thread) {
        m_thread->deleteThread();
    }
}

uint8_t COgPresetScenesGroup::screenId() const
{
    COutputGroup* screen = m_owner != nullptr ? m_owner->getOutputGroup() : nullptr;
    return screen != nullptr ? screen->getOutputGroupIdx().getValue() : 0;
}

void COgPresetScenesGroup::queueSave()
{
    SStoreParamItem::activeSaveThread(std::vector<IBaseStoreParam*>{this});
}

// The caller must hold m_mutex. The pointer refers into the vector, so it is void once a group is
// added or erased and must not be used after the lock is released.
tagSOGPresetSceneGroup* COgPresetScenesGroup::findUnlocked(uint16_t id)
{
    const auto found =
        std::find_if(m_groups.begin(), m_groups.end(), [id](const tagSOGPresetSceneGroup& g) { return g.id == id; });
    return found != m_groups.end() ? &*found : nullptr;
}

bool COgPresetScenesGroup::paramToJson(nlohmann::json& json)
{
    return saveSceneGroup(json);
}

bool COgPresetScenesGroup::loadParamFromJson(const nlohmann::json& json)
{
    return loadSceneGroup(json);
}

bool COgPresetScenesGroup::saveSceneGroup(nlohmann::json& json)
{
    // Works on a copy, so the lock is not held while the JSON is built. The current position and
    // preset are not saved; loading sets the current preset from the first scene of the list.
    const std::vector<tagSOGPresetSceneGroup> groups = GetOGPresetSceneGroups();
    nlohmann::json array = nlohmann::json::array();
    for (const tagSOGPresetSceneGroup& group : groups) {
        nlohmann::json scenes = nlohmann::json::array();
        for (const tagSOGPresetSceneGroupSceneInfo& scene : group.scenes) {
            scenes.push_back({{kSceneIdKey, scene.presetSceneId},
                              {kSceneListIdKey, scene.listId},
                              {kSceneIntervalKey, scene.interval}});
        }
        array.push_back(
            {{kIdKey, group.id}, {kFlagKey, group.cyclicFlag}, {kNameKey, group.name.name}, {kScenesKey, scenes}});
    }
    json[kGroupsKey] = std::move(array);
    return true;
}

// Replaces all groups with those of `json`. The lock is taken only for the clearing and the final
// queue, since the methods called in between lock the same non-recursive mutex themselves. They
// get noSave = true, so reading a file neither queues a save nor starts playback.
bool COgPresetScenesGroup::loadSceneGroup(const nlohmann::json& json)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_groups.clear();
    }
    std::vector<uint32_t> enabledIds;
    std::vector<uint32_t> otherIds;
    const auto groups = json.is_object() ? json.find(kGroupsKey) : json.end();
    if (json.is_object() && groups != json.end() && groups->is_array()) {
        for (const nlohmann::json& element : *groups) {
            uint16_t id = 0;
            if (!element.is_object() || !takeNumber(element, kIdKey, id)) {
                continue;
            }
            // Fails for an id already read, so of two entries with the same id the first one
            // counts and the second is skipped whole.
            if (!NewPresetSceneGroupById(id, true)) {
                spdlog::warn("NewPresetSceneGroupById failed!!!");
                continue;
            }
            const auto name = element.find(kNameKey);
            if (name != element.end() && name->is_string()) {
                SetOGPresetSceneGroupName(id, name->get<std::string>(), true);
            }
            uint8_t flag = 0;
            if (takeNumber(element, kFlagKey, flag)) {
                spdlog::info("COgPresetScenesGroup::loadSceneGroup og{} enable {}", screenId(), flag);
                EnableLoadOGPresetSceneGroupCyclically(id, flag, true);
            } else {
                flag = 0;
            }
            std::vector<tagSOGPresetSceneGroupSceneInfo> scenes;
            const auto list = element.find(kScenesKey);
            if (list != element.end() && list->is_array()) {
                for (const nlohmann::json& item : *list) {
                    tagSOGPresetSceneGroupSceneInfo scene;
                    // A scene without a preset id is left out; a missing list id or interval only
                    // leaves its default.
                    if (!item.is_object() || !takeNumber(item, kSceneIdKey, scene.presetSceneId)) {
                        continue;
                    }
                    takeNumber(item, kSceneListIdKey, scene.listId);
                    takeNumber(item, kSceneIntervalKey, scene.interval);
                    scenes.push_back(scene);
                    // Presets of flagged groups are collected apart so that they come first in the
                    // load queue. With a flagged group using presets 3 and 4 and another using 4
                    // and 5, the queue is 3, 4, 4, 5: repeats are removed within each list but not
                    // between the two.
                    std::vector<uint32_t>& ids = flag != 0 ? enabledIds : otherIds;
                    if (std::find(ids.begin(), ids.end(), scene.presetSceneId) == ids.end()) {
                        ids.push_back(scene.presetSceneId);
                    }
                }
            }
            SetOGPresetSceneGroupPresetScenes(id, scenes, true);
        }
    } else {
        spdlog::warn("{} jsRootData loadSceneGroup is not exist!!!", "loadSceneGroup");
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_needLoadIds = std::move(enabledIds);
    m_needLoadIds.insert(m_needLoadIds.end(), otherIds.begin(), otherIds.end());
    return true;
}

void COgPresetScenesGroup::init()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_groups.clear();
    }
    m_thread->clearEnable();
    // Waits for a step in progress, which may itself need m_mutex; that is why the lock above is
    // released first. The enable flag is cleared before the pause.
    m_thread->pauseThread(ThreadOpt_Wait);
}

// Adds an empty group, or returns false if the id is taken. It queues no save whatever the second
// argument says.
bool COgPresetScenesGroup::NewPresetSceneGroupById(uint16_t id, bool /*noSave*/)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (findUnlocked(id) != nullptr) {
        return false;
    }
    tagSOGPresetSceneGroup group;
    group.id = id;
    m_groups.push_back(std::move(group));
    return true;
}

uint16_t COgPresetScenesGroup::findUnusedSceneGroupId()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // One entry for each possible 16-bit id, so one pass over the groups and one over the table
    // find the lowest free id from 1 up: with 1, 2 and 4 in use the result is 3. 0 is never given
    // out and means that none is free.
    std::vector<bool> used(0x10000, false);
    for (const tagSOGPresetSceneGroup& group : m_groups) {
        used[group.id] = true;
    }
    // The counter is wider than an id on purpose: a uint16_t would wrap from 0xFFFF to 0 and the
    // loop could run forever.
    for (uint32_t id = 1; id <= 0xFFFF; ++id) {
        if (!used[id]) {
            return static_cast<uint16_t>(id);
        }
    }
    return 0;
}

bool COgPresetScenesGroup::NewPresetSceneGroup(uint16_t& outId, bool noSave)
{
    const uint16_t id = findUnusedSceneGroupId();
    if (id == 0) {
        // All ids from 1 to 0xFFFF are in use here, so 1 names an existing group. Callers have to
        // go by the result, not by `outId`.
        outId = 1;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tagSOGPresetSceneGroup group;
        group.id = id;
        m_groups.push_back(std::move(group));
    }
    outId = id;
    if (!noSave) {
        queueSave();
    }
    return true;
}

void COgPresetScenesGroup::DeletePresetSceneGroup(uint16_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool removed = false;
    if (id == kAllGroups) {
        m_groups.clear();
        removed = true;
    } else if (tagSOGPresetSceneGroup* group = findUnlocked(id)) {
        // Turns the pointer from findUnlocked into an index, since erase needs an iterator.
        // `group` is void afterwards.
        m_groups.erase(m_groups.begin() + (group - m_groups.data()));
        removed = true;
    }
    if (removed) {
        queueSave();
    }
    // The playback state is read under this lock; the pause does not wait, so the playback thread
    // may take this lock meanwhile.
    if (m_thread->getNowOptSceneGroup().groupId == id) {
        m_thread->clearEnable();
        m_thread->pauseThread(ThreadOpt_NoWait);
    }
}

bool COgPresetScenesGroup::setPersetSceneTime(uint16_t id,
                                              const std::map<uint16_t, tagSOGPresetSceneGroupSceneInfo>& entries,
                                              bool noSave)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tagSOGPresetSceneGroup* group = findUnlocked(id);
        if (group == nullptr || group->scenes.empty()) {
            return false;
        }
        // Each key is a position in the group's list; a position the list does not have is not
        // added, and the scenes not named keep their values.
        std::vector<tagSOGPresetSceneGroupSceneInfo> scenes = group->scenes;
        for (const auto& [position, scene] : entries) {
            // Replaces the whole scene entry, its preset id included, not just the time. For a
            // list of three scenes, keys 1 and 5 change position 1 only, and the call still
            // returns true.
            if (position < scenes.size()) {
                scenes[position] = scene;
            }
        }
        group->scenes = std::move(scenes);
    }
    if (!noSave) {
        queueSave();
    }
    return true;
}

// Returns true only if the flag of group `id` itself changed. Enabling a group that is already
// flagged therefore returns false, yet it still starts again from the first scene. An unknown id
// starts nothing.
bool COgPresetScenesGroup::EnableLoadOGPresetSceneGroupCyclically(uint16_t id, uint8_t enable, bool noSave)
{
    bool changed = false;
    bool found = false;
    tagSOGPresetSceneGroup copy;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (tagSOGPresetSceneGroup* group = findUnlocked(id)) {
            found = true;
            group->curPosition = 0;
            // Taken before the flag is set, so the copy may hold the old flag; only its id and
            // current preset are used below.
            copy = *group;
            if (group->cyclicFlag != enable) {
                group->cyclicFlag = enable;
                changed = true;
            }
        }
        // Turning playback off by command clears all groups, even if `id` is unknown. Loading must
        // not do so: with group 1 flagged in the file and group 2 not, reading group 2 would
        // otherwise wipe the flag of group 1.
        if (enable == 0 && !noSave) {
            for (tagSOGPresetSceneGroup& group : m_groups) {
                group.cyclicFlag = 0;
            }
        }
        // One group plays at a time: a group left flagged beside the new one would play again
        // after a restart instead of the one the host chose.
        if (enable != 0 && found) {
            for (tagSOGPresetSceneGroup& group : m_groups) {
                if (group.id != id) {
                    group.cyclicFlag = 0;
                }
            }
        }
    }
    // Done after the lock is released, because the thread completes the record from the group's
    // scene list, which it gets from this object. That is also why the interval can be left at 0
    // here.
    if (enable != 0 && found) {
        tagSOGPresetSceneGroupLoadCyclically state;
        state.enable = enable;
        state.groupId = copy.id;
        state.presetId = copy.curPresetSceneId;
        state.offset = 0;
        state.interval = 0;
        m_thread->setNowOptSceneGroup(state);
    }
    if (!noSave) {
        // Comes after the record is set, since this call decides what plays, and it may wait for a
        // running step that needs m_mutex. When loading, both calls are left out, and
        // dealCyclicallyThread can apply the state later.
        m_thread->DealLoadPresetSceneCyclicallyThreadState();
        queueSave();
    }
    return changed;
}

bool COgPresetScenesGroup::SetOGPresetSceneGroupName(uint16_t id, const std::string& name, bool noSave)
{
    spdlog::info("COgPresetScenesGroup::SetOGPresetSceneGroupName");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tagSOGPresetSceneGroup* group = findUnlocked(id);
        if (group == nullptr) {
            spdlog::error("SceneGroup not exist");
            return false;
        }
        // An unchanged name returns false just like an unknown group, and no save is queued in
        // either case.
        if (group->name.name == name) {
            spdlog::error("setGroupName is equal to former");
            return false;
        }
        group->name.name = name;
        spdlog::info("tarvik COutputGroupPreset::SetOGPresetSceneGroupName {}", name);
    }
    if (!noSave) {
        queueSave();
    }
    return true;
}

bool COgPresetScenesGroup::SetOGPresetSceneGroupPresetScenes(uint16_t id,
                                                             const std::vector<tagSOGPresetSceneGroupSceneInfo>& scenes,
                                                             bool noSave)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tagSOGPresetSceneGroup* group = findUnlocked(id);
        // An identical list counts as no change, which avoids a needless write.
        if (group == nullptr || group->scenes == scenes) {
            return false;
        }
        group->scenes = scenes;
        // The first scene becomes the current preset. An empty list has no first scene, so the
        // former preset id stays.
        if (!scenes.empty()) {
            group->curPresetSceneId = scenes.front().presetSceneId;
        }
    }
    if (!noSave) {
        queueSave();
    }
    return true;
}

bool COgPresetScenesGroup::SetOGCyclicallyLoadPresetSceneCurrentId(uint16_t id, uint16_t position, bool noSave)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tagSOGPresetSceneGroup* group = findUnlocked(id);
        if (group == nullptr) {
            return false;
        }
        // Position and preset id change together so that they describe the same scene. A position
        // past the end changes neither, but the call still returns true and a save is still
        // queued.
        if (position < group->scenes.size()) {
            group->curPosition = position;
            group->curPresetSceneId = group->scenes[position].presetSceneId;
        }
    }
    if (!noSave) {
        queueSave();
    }
    return true;
}

bool COgPresetScenesGroup::GetOGPresetSceneGroup(uint16_t id, tagSOGPresetSceneGroup& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const tagSOGPresetSceneGroup* group = findUnlocked(id);
    if (group == nullptr) {
        return false;
    }
    // Handed out as a copy, so the caller can use it without the lock and later edits do not show
    // in it. If the group is not found, `out` is left untouched.
    out = *group;
    return true;
}

std::vector<tagSOGPresetSceneGroup> COgPresetScenesGroup::GetOGPresetSceneGroups()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_groups;
}

std::vector<tagSOGPresetSceneGroup> COgPresetScenesGroup::GetVectorOGPresetSceneGroup()
{
    return GetOGPresetSceneGroups();
}

void COgPresetScenesGroup::GetOGPresetSceneGroupNumAndIds(uint32_t& count, std::vector<uint32_t>& ids)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    count = static_cast<uint32_t>(m_groups.size());
    ids.clear();
    for (const tagSOGPresetSceneGroup& group : m_groups) {
        ids.push_back(group.id);
    }
}

bool COgPresetScenesGroup::GetOGCyclicallyLoadCurrentPresetSceneGroup(tagSOGPresetSceneGroup& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns the first flagged group in list order. Enabling a group clears the flags of the
    // others, so normally there is at most one.
    for (const tagSOGPresetSceneGroup& group : m_groups) {
        if (group.cyclicFlag != 0) {
            out = group;
            return true;
        }
    }
    return false;
}

bool COgPresetScenesGroup::GetOGCyclicallyLoadCurrentPresetSceneGroup(uint16_t id, tagSOGPresetSceneGroup& out)
{
    // Looks the group up by id alone; whether it is flagged for playback plays no part.
    return GetOGPresetSceneGroup(id, out);
}

void COgPresetScenesGroup::checkOGSceneGroupValid(const std::vector<uint16_t>& ids)
{
    const std::unordered_set<uint16_t> gone(ids.begin(), ids.end());
    std::lock_guard<std::mutex> lock(m_mutex);
    for (tagSOGPresetSceneGroup& group : m_groups) {
        // `ids` are presets that no longer exist, not the valid ones. Each scene that uses one is
        // removed: scenes with presets 5, 7, 5 and a gone id of 5 leave just 7. A group stays even
        // if it ends up empty, and no save is queued here.
        std::erase_if(group.scenes, [&gone](const tagSOGPresetSceneGroupSceneInfo& scene) {
            return gone.contains(scene.presetSceneId);
        });
    }
}

void COgPresetScenesGroup::checkOGSceneGroupValid(uint16_t id)
{
    // 0xFFFF stands for all presets and empties each group's list. Any other id goes to the
    // overload above, which takes the lock itself, so the lock must not be held yet at this point.
    if (id != 0xFFFF) {
        checkOGSceneGroupValid(std::vector<uint16_t>{id});
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (tagSOGPresetSceneGroup& group : m_groups) {
        group.scenes.clear();
    }
}

void COgPresetScenesGroup::closeCyclicallyThread(EThreadOpt opt)
{
    // Only the thread's record is cleared. The group keeps its cyclicFlag, so the choice of what
    // to play survives the pause. A caller that asks to wait must not hold m_mutex, which the
    // running step may need.
    m_thread->clearEnable();
    m_thread->pauseThread(opt);
}

void COgPresetScenesGroup::dealCyclicallyThread()
{
    m_thread->DealLoadPresetSceneCyclicallyThreadState();
}

std::vector<uint32_t> COgPresetScenesGroup::getNeedLoadIDsFormFile()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_needLoadIds;
}

void COgPresetScenesGroup::removeOneNeedLoadId(uint32_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removes each occurrence, which matters because a preset used by both a flagged and an
    // unflagged group is in the queue twice.
    std::erase(m_needLoadIds, id);
}

void COgPresetScenesGroup::clearNeedToLoadIds()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_needLoadIds.clear();
}
